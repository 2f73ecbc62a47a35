#include "pg_probe.hpp"

#include <fmt/format.h>

#include <vorel/postgres/pg_pool.hpp>
#include <vorel/sql/session.hpp>

#include "pg_backend.hpp"
#include "pg_catalog.hpp"
#include "pg_source.hpp"

namespace vorel::postgres {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

backend::ProbeOutcome failed(std::string message) {
  return backend::ProbeOutcome{.kind = backend::ProbeOutcome::Kind::failed, .text = std::nullopt, .message = std::move(message)};
}

std::pair<std::string, std::string> split_table(std::string_view name, const std::string& schema) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {schema, std::string(name)};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace

catalog::EdmType pg_probe_type(const backend::IntrospectedColumn& column) {
  const std::string_view base = column.base_type ? std::string_view(*column.base_type) : std::string_view(column.data_type);
  if (base == "smallint" || base == "integer" || base == "bigint") return EdmType::of(EdmKind::int64);
  if (base == "numeric") {
    const auto narrow = [](std::optional<std::uint32_t> value) -> std::optional<std::uint8_t> {
      if (!value || *value > 255) return std::nullopt;
      return static_cast<std::uint8_t>(*value);
    };
    return EdmType::decimal(narrow(column.numeric_precision), narrow(column.numeric_scale));
  }
  if (base == "real" || base == "double precision") return EdmType::of(EdmKind::double_);
  if (base == "boolean") return EdmType::of(EdmKind::boolean);
  if (base == "date") return EdmType::of(EdmKind::date);
  if (base == "time without time zone") return EdmType::of(EdmKind::time_of_day);
  if (base == "timestamp with time zone" || base == "timestamp without time zone") {
    return EdmType::of(EdmKind::date_time_offset);
  }
  if (base == "uuid") return EdmType::of(EdmKind::guid);
  if (base == "bytea") return EdmType::of(EdmKind::binary);
  return EdmType::of(EdmKind::string);
}

backend::ProbeOutcome probe_pg(std::string_view url, std::string_view database, const config::DatabaseSection& section,
                               const ir::Plan& plan) {
  if (plan.size() == 0) return failed("the probe has no plan");
  const ir::PlanId root{std::uint32_t(plan.size() - 1)};  // plans are built bottom-up: the last node reads the rest
  const std::string schema = section.schema.value_or("public");
  std::vector<ir::SourceRef> scanned;
  backend::IntrospectionScope scope;
  scope.tables.emplace();
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    const auto* scan = plan.node(id).get_if<ir::ScanNode>();
    if (!scan) continue;
    scanned.push_back(scan->source);
    auto [table_schema, table] = split_table(scan->source.set.view(), schema);
    scope.schemas.push_back(table_schema);
    scope.tables->emplace_back(std::move(table_schema), std::move(table));
  }
  auto read = read_pg_catalog(url, section, scope);
  if (!read) return failed(std::move(read.error()));

  std::vector<backend::TableLayout> layouts;
  std::vector<backend::SetBinding> sets;
  for (const ir::SourceRef& source : scanned) {
    auto [table_schema, table] = split_table(source.set.view(), schema);
    const backend::IntrospectedTable* found = read->table(table_schema, table);
    if (found == nullptr) return failed(fmt::format("no table `{}`", source.set.view()));
    backend::TableLayout layout{.name = table, .primary_key = found->primary_key, .schema = table_schema};
    for (const backend::IntrospectedColumn& column : found->columns) {
      layout.columns.push_back(backend::ColumnLayout{
          .property = column.name, .name = column.name, .type = pg_probe_type(column), .nullable = column.nullable});
    }
    layouts.push_back(std::move(layout));
    sets.push_back(backend::SetBinding{.set = source, .table = fmt::format("{}.{}", table_schema, table)});
  }
  auto tables = pg_session_tables(sets, layouts);
  if (!tables) return failed(std::move(tables.error()));

  // One connection of a pool of its own, closed when the probe ends.
  config::PoolSection pool_section = section.pool;
  pool_section.max = 1;
  pool_section.min_idle = 0;
  auto pool = create_pg_pool(url,
                             PgTlsPolicy{.tls = section.tls.value_or(config::TlsSetting::prefer),
                                         .strict = section.tls_strict,
                                         .ca_file = section.ca_file},
                             pool_section);
  if (!pool) return failed(fmt::format("Postgres: {}", pool.error().text()));
  struct Closer {
    std::shared_ptr<PgPool> pool;
    ~Closer() { pool->close(sql::PoolClock::now()); }
  } closer{*pool};
  auto session = sql::SqlSession::make(std::make_shared<const sql::SqlBackendCore>(sql::postgres_dialect()),
                                       std::move(*tables), std::make_shared<PgConnectionSource>(*pool, std::string(database)),
                                       ir::SharedText(database));
  const ir::Fragment fragment{.plan = plan, .database = ir::SharedText(database), .bindings = {}, .root = root};
  const backend::ExecContext ctx;
  auto connection = session->source->checkout(ctx);
  if (!connection) return failed(fmt::format("Postgres: {}", connection.error().text()));
  std::vector<sql::LockedRow> locked;
  auto result = sql::run_sql_read(*session, **connection, locked, fragment, {}, ctx);
  if (!result) return failed(fmt::format("Postgres: {}", result.error().text()));
  backend::ProbeOutcome outcome{.kind = backend::ProbeOutcome::Kind::text, .text = std::nullopt, .message = {}};
  if (result->rows.empty() || result->rows.front().empty()) return outcome;  // no value
  if (result->rows.front().front().is_null()) {
    outcome.text = std::string();
    return outcome;
  }
  const auto* text = result->rows.front().front().get_if<ir::StringValue>();
  if (text == nullptr) return failed("the probe's first column is not text");
  outcome.text = std::string(text->text.view());
  return outcome;
}

}  // namespace vorel::postgres
