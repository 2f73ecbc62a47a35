#include <vorel/sqlite/probe.hpp>

#include <algorithm>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/sql/session.hpp>
#include <vorel/sqlite/catalog.hpp>
#include <vorel/sqlite/session.hpp>

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;

backend::ProbeOutcome failed(std::string message) {
  return backend::ProbeOutcome{.kind = backend::ProbeOutcome::Kind::failed, .text = std::nullopt, .message = std::move(message)};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The type a column of that declared type holds, by SQLite's affinity rules.
catalog::EdmType affinity_type(std::string declared) {
  std::ranges::transform(declared, declared.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (contains(declared, "INT")) return catalog::EdmType::of(EdmKind::int64);
  if (contains(declared, "CHAR") || contains(declared, "CLOB") || contains(declared, "TEXT")) {
    return catalog::EdmType::of(EdmKind::string);
  }
  if (declared.empty() || contains(declared, "BLOB")) return catalog::EdmType::of(EdmKind::binary);
  if (contains(declared, "REAL") || contains(declared, "FLOA") || contains(declared, "DOUB")) {
    return catalog::EdmType::of(EdmKind::double_);
  }
  return catalog::EdmType::of(EdmKind::string);
}

}  // namespace

backend::ProbeOutcome probe_sqlite(const std::shared_ptr<SqliteInstance>& instance, std::string_view database,
                                   const ir::Plan& plan) {
  if (plan.size() == 0) return failed("the probe has no plan");
  const ir::PlanId root{std::uint32_t(plan.size() - 1)};  // plans are built bottom-up: the last node reads the rest
  std::vector<ir::SourceRef> scanned;
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    if (const auto* scan = plan.node(id).get_if<ir::ScanNode>()) scanned.push_back(scan->source);
  }
  backend::IntrospectionScope scope;
  scope.tables.emplace();
  for (const ir::SourceRef& source : scanned) scope.tables->emplace_back("", std::string(source.set.view()));
  std::expected<backend::IntrospectedCatalog, std::string> read;
  {
    auto connection = instance->checkout();
    if (!connection) return failed(connection.error().text());
    read = read_sqlite_catalog(connection->get(), scope);
  }
  if (!read) return failed(std::move(read.error()));

  std::vector<sql::SessionTable> tables;
  for (const ir::SourceRef& source : scanned) {
    const backend::IntrospectedTable* found = read->table("", source.set.view());
    if (found == nullptr) return failed("no table `" + std::string(source.set.view()) + "`");
    backend::TableLayout layout;
    layout.name = std::string(source.set.view());
    layout.primary_key = found->primary_key;
    for (const backend::IntrospectedColumn& column : found->columns) {
      layout.columns.push_back(backend::ColumnLayout{.property = column.name,
                                                     .name = column.name,
                                                     .type = affinity_type(column.data_type),
                                                     .nullable = column.nullable});
    }
    tables.push_back(sqlite_session_table(layout, source, "BINARY"));
  }
  auto session = sql::SqlSession::make(sqlite_backend_core(), std::move(tables), std::make_shared<SqliteSource>(instance),
                                       ir::SharedText(database));
  const ir::Fragment fragment{.plan = plan, .database = ir::SharedText(database), .bindings = {}, .root = root};
  const backend::ExecContext ctx;
  auto checked_out = session->source->checkout(ctx);
  if (!checked_out) return failed(checked_out.error().text());
  std::vector<sql::LockedRow> locked;
  auto result = sql::run_sql_read(*session, **checked_out, locked, fragment, {}, ctx);
  if (!result) return failed(result.error().text());
  backend::ProbeOutcome outcome{.kind = backend::ProbeOutcome::Kind::text, .text = std::nullopt, .message = {}};
  if (result->rows.empty() || result->rows.front().empty() || result->rows.front().front().is_null()) return outcome;
  const auto* text = result->rows.front().front().get_if<ir::StringValue>();
  if (text == nullptr) return failed("the probe's first column is not text");
  outcome.text = std::string(text->text.view());
  return outcome;
}

}  // namespace vorel::sqlite
