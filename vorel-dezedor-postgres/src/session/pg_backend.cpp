#include "pg_backend.hpp"

#include <fmt/format.h>

namespace vorel::postgres {

PgBackend::PgBackend(std::shared_ptr<const sql::SqlSession> session, std::shared_ptr<sql::SqlBackendCore> core,
                     std::shared_ptr<PgPool> pool, std::shared_ptr<PgProbeCaches> probes, bool index_probe)
    : sql::SqlBackend(std::move(session)),
      core_(std::move(core)),
      pool_(std::move(pool)),
      probes_(std::move(probes)),
      index_probe_(index_probe) {}

std::shared_ptr<const backend::TableFacts> PgBackend::table_facts(const ir::SourceRef& table) const {
  // Every plan asks: a fresh entry answers without allocating.
  if (table.database.view() == session()->database.view()) {
    std::shared_lock lock(mutex_);
    const auto found = cache_.find(table.set.view());
    if (found != cache_.end() && ProbeClock::now() < found->second.expiry) return found->second.facts;
  }
  const auto base = sql::SqlBackend::table_facts(table);
  const auto sql_table = base->query ? session()->tables->sql_table(table) : nullptr;
  if (!sql_table) return base;  // not a table of this session
  // The catalog questions run with no lock held: two threads that miss together both ask, and
  // the later answer is kept.
  auto caps = std::make_shared<planner::BackendCapabilities>(*base->query);
  if (index_probe_) {
    std::vector<std::vector<ir::SharedText>> lists = probes_->index_key_lists(*pool_, *sql_table);
    if (!caps->statement) caps->statement.emplace();
    caps->statement->lookup_indexes = std::move(lists);
  }
  const std::string key = probe_key(*sql_table);
  if (probes_->probe_unique_columns(*pool_, *sql_table)) {
    if (auto unique = probes_->unique_columns(key)) core_->set_key_columns(key, std::move(*unique));
  }
  auto facts = std::make_shared<backend::TableFacts>(*base);
  facts->query = std::move(caps);

  std::optional<ProbeClock::time_point> expiry = probes_->unique_expiry(key);
  if (expiry && index_probe_) {
    const auto index = probes_->index_expiry(key);
    expiry = index ? std::optional(std::min(*expiry, *index)) : std::nullopt;
  }
  // A declaration built while a catalog question failed is used once and asked again next time.
  if (!expiry) return facts;
  std::unique_lock lock(mutex_);
  cache_.insert_or_assign(std::string(table.set.view()), Cached{facts, *expiry});
  return facts;
}

std::expected<std::vector<sql::SessionTable>, std::string> pg_session_tables(
    std::span<const backend::SetBinding> sets, std::span<const backend::TableLayout> layouts) {
  std::vector<sql::SessionTable> out;
  out.reserve(sets.size());
  for (const backend::SetBinding& binding : sets) {
    const backend::TableLayout* layout = nullptr;
    for (const backend::TableLayout& candidate : layouts) {
      const std::string name = candidate.schema ? fmt::format("{}.{}", *candidate.schema, candidate.name) : candidate.name;
      if (name == binding.table) {
        layout = &candidate;
        break;
      }
    }
    if (!layout) return std::unexpected(fmt::format("entity set `{}`: no table `{}`", binding.set.set.view(), binding.table));
    sql::SessionTable table;
    table.set = binding.set;
    table.table.schema = layout->schema.value_or("public");
    table.table.name = layout->name;
    table.table.reference = sql::TableRef{binding.set.set, binding.set.database};
    for (const backend::ColumnLayout& column : layout->columns) {
      if (!column.type) continue;  // the set does not publish it
      sql::SqlColumn sql_column{.type = ir::IrType::of(column.type->scalar_type()),
                                .name = ir::SharedText(column.name),
                                .stored_name = column.name,
                                .storage = sql::ColumnStorage::native()};
      // A text column without a declared collation compares under the database's own.
      if (column.type->kind == catalog::EdmKind::string) sql_column.collation = column.collation.value_or("default");
      table.table.columns.push_back(std::move(sql_column));
      table.nullable.push_back(column.nullable);
    }
    // A set whose tags are not its own columns reads them from an expression over the row (the
    // row version PostgreSQL keeps, for a native tag).
    if (binding.row_tag) {
      table.table.columns.push_back(sql::SqlColumn{.type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)),
                                                   .name = ir::SharedText(std::string(tag_column)),
                                                   .stored_name = std::string(tag_column),
                                                   .storage = sql::ColumnStorage::computed_by(*binding.row_tag)});
      table.nullable.push_back(true);
    }
    table.table.key = layout->primary_key;
    for (const std::string& key : layout->primary_key) table.table.written.emplace_back(key);
    out.push_back(std::move(table));
  }
  return out;
}

}  // namespace vorel::postgres
