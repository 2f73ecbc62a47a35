// The per-database core of the SQL backends and their shared capability declaration.
#include <vorel/sql/backend_core.hpp>

#include <vorel/sql/connection.hpp>

namespace vorel::sql {

using namespace planner;

SqlBackendCore::SqlBackendCore(const Dialect& dialect) : dialect_(&dialect) {
  group_statements = exec_caps(dialect).cte_writes || dialect.caps().nested_read != 0;
}

SqlBackendCore::SqlBackendCore(const SqlBackendCore& other)
    : probe_freshness(other.probe_freshness),
      group_statements(other.group_statements),
      dialect_(other.dialect_),
      collations_(other.collations_) {
  std::lock_guard lock(other.key_mutex_);
  key_columns_ = other.key_columns_;
}

SqlBackendCore SqlBackendCore::with_collation(std::string name, std::string text, std::vector<CollationUse> supported,
                                              std::vector<CollationUse> byte_order) const {
  SqlBackendCore out(*this);
  CollationEntry entry{text, std::set<CollationUse>(supported.begin(), supported.end()), byte_order_ops(*dialect_, text)};
  entry.byte_order.insert(byte_order.begin(), byte_order.end());
  out.collations_.insert_or_assign(std::move(name), std::move(entry));
  return out;
}

void SqlBackendCore::set_key_columns(std::string table, std::vector<std::string> columns) {
  std::lock_guard lock(key_mutex_);
  key_columns_.insert_or_assign(std::move(table), std::move(columns));
}

std::optional<std::vector<std::string>> SqlBackendCore::key_columns(const std::string& table) const {
  std::lock_guard lock(key_mutex_);
  auto it = key_columns_.find(table);
  if (it == key_columns_.end()) return std::nullopt;
  return it->second;
}

std::set<CollationUse> byte_order_ops(const Dialect& dialect, std::string_view collation) {
  // SQLite's BINARY compares with memcmp: code point order for UTF-8 text.
  if (&dialect == &sqlite_dialect() && collation == "BINARY") {
    return {CollationUse::equality, CollationUse::ordering, CollationUse::substring, CollationUse::like,
            CollationUse::sort};
  }
  if (&dialect == &postgres_dialect()) {
    for (std::string_view byte_order : {"ucs_basic", "pg_c_utf8", "POSIX", "C"})
      if (collation == byte_order)
        return {CollationUse::equality, CollationUse::ordering, CollationUse::substring, CollationUse::like,
                CollationUse::sort};
  }
  return {};
}

void finalize_caps(BackendCapabilities& caps, const Dialect& dialect) {
  if (!caps.filter) return;  // a record without query capabilities
  FilterCaps& filter = *caps.filter;
  const DialectCaps& d = dialect.caps();
  const bool divby = exec_caps(dialect).divby;
  const bool decimal_ok = !filter.types || (*filter.types)[std::size_t(ScalarKind::decimal)].has_value();
  if (filter.functions.contains(FilterFunction::contains)) {
    filter.functions.insert(FilterFunction::tolower);
    filter.functions.insert(FilterFunction::toupper);
  }
  if (decimal_ok && !d.rounding_functions_missing) {
    filter.functions.insert(FilterFunction::round);
    filter.functions.insert(FilterFunction::ceiling);
    filter.functions.insert(FilterFunction::floor);
  }
  auto& ops = filter.arithmetic_ops;
  if (d.int_division != IntDivision::none) {
    IdSet<ArithOp> int_ops{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::mod, ArithOp::neg};
    if (divby) int_ops.insert(ArithOp::div_by);
    ops[std::size_t(ScalarKind::int64)] = int_ops;
  }
  if (decimal_ok) {
    IdSet<ArithOp> decimal_ops{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::mod};
    IdSet<ArithOp> double_ops{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div};
    if (d.double_modulo) double_ops.insert(ArithOp::mod);
    if (divby) {
      decimal_ops.insert(ArithOp::div_by);
      double_ops.insert(ArithOp::div_by);
    }
    ops[std::size_t(ScalarKind::decimal)] = decimal_ops;
    ops[std::size_t(ScalarKind::double_)] = double_ops;
  }
}

void adjust_caps(BackendCapabilities& caps, const Dialect& dialect) {
  const bool string_functions = &dialect == &postgres_dialect() || &dialect == &mariadb_dialect();
  if (caps.filter && string_functions && caps.filter->functions.contains(FilterFunction::contains)) {
    caps.filter->functions.insert(FilterFunction::substring);
    caps.filter->functions.insert(FilterFunction::trim);
    caps.filter->functions.insert(FilterFunction::indexof);
  }
  finalize_caps(caps, dialect);
}

BackendCapabilities sql_capabilities(const SqlBackendCore& core, const SqlTable& table) {
  const Dialect& dialect = core.dialect();
  const DialectCaps& d = dialect.caps();
  BackendCapabilities caps;

  FilterCaps filter;
  filter.comparison = filter.null_safe_comparison = filter.like = filter.case_ = filter.subquery = true;
  filter.correlated_subquery = d.derived_correlation;
  std::array<std::optional<TypeSupport>, scalar_kind_count> types{};
  auto put = [&](ScalarKind kind, bool equality, bool ordering, bool arithmetic) {
    types[std::size_t(kind)] = TypeSupport{.equality = equality, .ordering = ordering, .arithmetic = arithmetic};
  };
  put(ScalarKind::boolean, true, true, false);
  put(ScalarKind::int64, true, true, true);
  put(ScalarKind::uint128, true, true, true);
  // A decimal kept as text compares and computes as text in the database: leave it to the server.
  bool decimal_text = false;
  for (const auto& column : table.columns)
    if (column.storage.kind == ColumnStorage::Kind::decimal_as_text) decimal_text = true;
  if (!decimal_text) put(ScalarKind::decimal, true, true, true);
  put(ScalarKind::double_, true, true, true);
  put(ScalarKind::string, true, true, false);
  put(ScalarKind::date, true, true, true);
  put(ScalarKind::time_of_day, true, true, false);
  put(ScalarKind::date_time_offset, true, true, false);
  put(ScalarKind::duration, true, true, false);
  put(ScalarKind::guid, true, true, false);
  put(ScalarKind::binary, true, false, false);
  put(ScalarKind::enum_, true, true, false);
  filter.types = types;
  filter.functions = {FilterFunction::concat, FilterFunction::contains, FilterFunction::startswith,
                      FilterFunction::endswith, FilterFunction::length, FilterFunction::year,
                      FilterFunction::month, FilterFunction::day};
  caps.filter = filter;

  const bool nested = core.group_statements && table.columns.size() < 49 && d.nested_read != 0;
  caps.sort = SortCaps{.null_placement = true, .computed_keys = true};
  caps.search = SearchCaps{};
  caps.computed_fields = caps.window = caps.union_ = caps.values = caps.traverse = caps.traverse_order = true;
  // Key rows of another fragment arrive as a bound list the statement joins against.
  caps.semijoin_keys = true;
  caps.paging = PagingCaps{.offset = true, .keyset = true, .nested = nested};
  caps.count_exact = true;
  caps.aggregate = AggregateCaps{.group_by = true, .distinct = true, .filter = true, .ordered_concat = true};
  caps.relationships = RelationshipCaps{.expand = nested,
                                        .nested_chain = nested && d.nested_read == 1,
                                        .joins = JoinCaps{true, true, true, true, true}};
  caps.mutation = MutationCaps{.insert = true, .update = true, .delete_ = true, .upsert = true, .by_criteria = true,
                               .returning = true, .atomic_increment = true, .check = true};
  caps.preconditions = PreconditionCaps{.expected_values = true};

  StatementCaps statement;
  if (d.bind_budget != default_bind_budget) statement.bind_budget = d.bind_budget;
  statement.one_statement = nested;
  statement.nested_paging = nested;
  caps.statement = statement;

  CollationCaps collations;
  for (const auto& [name, entry] : core.collations()) {
    CollationDecl decl;
    decl.display = SharedText(name);
    decl.name = SharedText(name);
    decl.case_modes = {CaseMode::sensitive};
    for (CollationUse use : entry.supported) decl.uses.insert(use);
    // What the database does in byte order the residual executor does alike.
    for (CollationUse use : entry.byte_order) decl.residual_uses.insert(use);
    collations.entries.push_back(std::move(decl));
  }
  caps.collations = std::move(collations);

  adjust_caps(caps, dialect);
  return caps;
}

}  // namespace vorel::sql
