#include "pg_probes.hpp"

#include <vorel/postgres/pg_group.hpp>
#include <vorel/sql/decode.hpp>

namespace vorel::postgres {
namespace {

constexpr auto probe_limit = std::chrono::seconds(10);

constexpr std::string_view index_sql =
    "SELECT array_agg(a.attname::text ORDER BY k.ord) FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN "
    "pg_namespace n ON n.oid = c.relnamespace JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_am am ON am.oid = "
    "ic.relam CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) JOIN pg_attribute a ON "
    "a.attrelid = c.oid AND a.attnum = k.attnum WHERE n.nspname = $1::text AND c.relname = $2::text AND i.indisvalid "
    "AND i.indpred IS NULL AND i.indexprs IS NULL AND am.amname IN ('btree', 'hash') AND k.ord <= i.indnkeyatts "
    "GROUP BY i.indexrelid";
constexpr std::string_view unique_sql =
    "SELECT DISTINCT a.attname::text FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON "
    "n.oid = c.relnamespace CROSS JOIN LATERAL unnest(i.indkey::int2[]) AS k(attnum) JOIN pg_attribute a ON "
    "a.attrelid = c.oid AND a.attnum = k.attnum WHERE n.nspname = $1::text AND c.relname = $2::text AND "
    "i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL";

ir::ExecError unreadable(std::string_view what) {
  return ir::ExecError::Internal{ir::SharedText(std::string("an unreadable ") + std::string(what))};
}

// Runs a catalog question about one table on a pooled connection; every row goes to `take`.
bool ask(PgPool& pool, std::string_view text, const sql::SqlTable& table, bool text_results,
         const std::function<std::expected<void, ir::ExecError>(const PgRow&)>& take) {
  auto conn = pg_checkout(pool);
  if (!conn) return false;
  GroupStatement statement{.text = text,
                           .params = {TextParam{table.schema}, TextParam{table.name}},
                           .handler = [&](const PgRow& row) -> std::expected<RowAnswer, ir::ExecError> {
                             if (auto taken = take(row); !taken) return std::unexpected(std::move(taken.error()));
                             return RowAnswer::proceed;
                           },
                           .text_results = text_results};
  std::uint64_t rows = 0;
  return run_statement_group(conn->get(), {}, false, std::span(&statement, 1), rows,
                             sql::PoolClock::now() + probe_limit)
      .has_value();
}

}  // namespace

std::string probe_key(const sql::SqlTable& table) { return table.schema + "." + table.name; }

std::vector<IndexKeyList> pg_index_key_lists(std::span<const std::vector<std::string>> rows, const sql::SqlTable& table) {
  const auto property_of = [&](const std::string& column) -> const sql::SqlColumn* {
    for (const sql::SqlColumn& candidate : table.columns) {
      if (candidate.stored_name == column) return &candidate;
    }
    return nullptr;
  };
  std::vector<IndexKeyList> out;
  for (const std::vector<std::string>& names : rows) {
    IndexKeyList list;
    for (const std::string& name : names) {
      const sql::SqlColumn* column = property_of(name);
      if (!column) break;  // the key list ends at the first column the table does not publish
      list.push_back(column->name);
    }
    if (!list.empty()) out.push_back(std::move(list));
  }
  return out;
}

std::vector<IndexKeyList> PgProbeCaches::index_key_lists(PgPool& pool, const sql::SqlTable& table) {
  const std::string key = probe_key(table);
  {
    std::lock_guard lock(index_mutex_);
    const auto found = index_.find(key);
    if (found != index_.end() && ProbeClock::now() - found->second.fetched_at < lifetime_) {
      return pg_index_key_lists(found->second.value, table);
    }
    ++queries_;
  }
  std::vector<std::vector<std::string>> rows;
  const ir::IrType names = ir::IrType::collection_of(ir::ScalarType::of(ir::ScalarKind::string));
  const bool asked = ask(pool, index_sql, table, true, [&](const PgRow& row) -> std::expected<void, ir::ExecError> {
    if (row.is_null(0)) return std::unexpected(unreadable("index key list"));
    auto value = sql::decode_text_value(names, row.bytes(0));
    const auto* collection = value ? value->get_if<ir::CollectionValue>() : nullptr;
    if (!collection) return std::unexpected(unreadable("index key list"));
    std::vector<std::string> columns;
    for (const ir::Value& item : collection->items) {
      const auto* text = item.get_if<ir::StringValue>();
      if (!text) return std::unexpected(unreadable("index key column"));
      columns.emplace_back(text->text.view());
    }
    rows.push_back(std::move(columns));
    return {};
  });
  if (!asked) return {};
  auto lists = pg_index_key_lists(rows, table);
  std::lock_guard lock(index_mutex_);
  index_.insert_or_assign(key, Entry<std::vector<std::vector<std::string>>>{std::move(rows), ProbeClock::now()});
  return lists;
}

bool PgProbeCaches::probe_unique_columns(PgPool& pool, const sql::SqlTable& table) {
  const std::string key = probe_key(table);
  {
    std::lock_guard lock(unique_mutex_);
    const auto found = unique_.find(key);
    if (found != unique_.end() && ProbeClock::now() - found->second.fetched_at < lifetime_) return true;
  }
  {
    std::lock_guard lock(index_mutex_);
    ++queries_;
  }
  std::vector<std::string> columns;
  const bool asked = ask(pool, unique_sql, table, false, [&](const PgRow& row) -> std::expected<void, ir::ExecError> {
    const auto name = row.text_value(0);
    if (!name) return std::unexpected(unreadable("unique column"));
    columns.emplace_back(*name);
    return {};
  });
  if (!asked) return false;
  std::lock_guard lock(unique_mutex_);
  unique_.insert_or_assign(key, Entry<std::vector<std::string>>{std::move(columns), ProbeClock::now()});
  return true;
}

std::optional<std::vector<std::string>> PgProbeCaches::unique_columns(const std::string& key) const {
  std::lock_guard lock(unique_mutex_);
  const auto found = unique_.find(key);
  if (found == unique_.end()) return std::nullopt;
  return found->second.value;
}

std::optional<ProbeClock::time_point> PgProbeCaches::index_expiry(const std::string& key) const {
  std::lock_guard lock(index_mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return found->second.fetched_at + lifetime_;
}

std::optional<ProbeClock::time_point> PgProbeCaches::unique_expiry(const std::string& key) const {
  std::lock_guard lock(unique_mutex_);
  const auto found = unique_.find(key);
  if (found == unique_.end()) return std::nullopt;
  return found->second.fetched_at + lifetime_;
}

std::uint64_t PgProbeCaches::queries() const {
  std::lock_guard lock(index_mutex_);
  return queries_;
}

}  // namespace vorel::postgres
