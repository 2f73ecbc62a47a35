#pragma once
// The lowering of one read plan into one SELECT statement.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/select.hpp>

namespace vorel::sql {

/// One column of a table as the database holds it.
struct TableColumn {
  std::string name;
  std::string label;                          // the name the output is known by
  std::optional<std::string> extra;           // a further definition text
  ir::IrType type;
  bool nullable = true;
  std::optional<std::string> collation_name;  // declared collation
};

struct TableInfo {
  std::string schema;
  std::string name;
  std::vector<TableColumn> columns;
  std::vector<std::string> primary_key;  // in key order
};

/// What the request brings: the values bound to the plan's parameters.
struct ExecFacts {
  std::map<std::uint32_t, ir::Value> params;
  std::uint64_t passthrough = 0;  // copied to the lowered read for the executor
};

class TableLookup {
 public:
  virtual ~TableLookup() = default;
  [[nodiscard]] virtual std::shared_ptr<const TableInfo> table(const ir::SourceRef& ref, const ExecFacts& facts) = 0;
};

/// What the lowering runs against: the dialect and the collation names the database knows.
struct LowerTarget {
  const Dialect* dialect = nullptr;
  std::set<std::string> collations;
  bool int64_operands_uncast = false;  // Int64 operands need no cast to the integer type
  bool exact_double_text = false;      // the server writes doubles as text exactly (MariaDB)
};

/// The limits a hierarchy walk is held to.
struct TraverseLimits {
  std::int64_t max_nodes = 50000;
  std::int64_t max_rows = 50000;
  std::uint32_t max_depth = 64;
};

/// The statistics statement a hierarchy walk leaves for the executor, and the limits its one row
/// (c1 greatest distance, c2 keys reached, c3 rows out, c4 for ordered walks) is held to.
struct TraverseCheck {
  Statement statistics;
  std::int64_t max_nodes = 0;
  std::int64_t max_rows = 0;
  std::uint32_t node = 0;
  std::uint32_t max_depth = 0;
  bool ordered = false;
};

/// The first limit the statistics row of a walk breaks, as its error; nothing when it keeps them.
/// A NULL statistic counts as 0.
[[nodiscard]] std::optional<std::string> traverse_check_failure(const TraverseCheck& check,
                                                                const std::vector<std::optional<std::int64_t>>& row);

/// The state of lowering one plan on one thread.
struct LowerCtx {
  LowerCtx(const LowerTarget& target, const ir::Plan& plan, const ir::PlanColumns& row_types, TableLookup& tables,
           const ExecFacts& facts, std::map<std::uint32_t, std::vector<std::vector<ir::Value>>> inputs = {})
      : target(target), plan(plan), row_types(row_types), tables(tables), facts(facts), inputs(std::move(inputs)) {}

  /// Writes `statement` wherever parameter `index` stands.
  void replace_param(std::uint32_t index, Statement statement) { param_replacements[index] = std::move(statement); }
  /// Reads scan `node` from `text` instead of its table.
  void bind_scan(ir::PlanId node, std::string text) { scan_bindings[ir::index(node)] = std::move(text); }
  [[nodiscard]] const Dialect& dialect() const noexcept { return *target.dialect; }
  [[nodiscard]] const DialectCaps& caps() const noexcept { return target.dialect->caps(); }

  const LowerTarget& target;
  const ir::Plan& plan;
  const ir::PlanColumns& row_types;
  TableLookup& tables;
  const ExecFacts& facts;
  std::map<std::uint32_t, std::vector<std::vector<ir::Value>>> inputs;  // by input slot
  std::set<std::string> aliases;
  std::optional<Statement> read_count_slot;
  std::optional<ir::PlanId> read_count_node;
  std::unordered_map<std::uint32_t, Statement> param_replacements;
  std::unordered_map<std::uint32_t, std::string> scan_bindings;
  TraverseLimits traverse_limits;
  std::vector<TraverseCheck> traverse_checks;
  /// The nested rows one read may decode (`limits.residual_rows`).
  std::uint64_t nested_limit = 50000;
  std::uint32_t expand_depth = 0;
  /// An expansion's wish for the count of its related rows: the Count node that should leave it.
  std::optional<ir::PlanId> count_request;
  std::optional<Statement> count_slot;
  bool separate_count = false;
  bool single_statement_count = false;
  bool generated_names = false;
};

struct LoweredRead {
  std::optional<std::size_t> count_index;
  Statement rows;
  std::vector<ColumnShape> shapes;
  std::optional<Statement> count;
  std::size_t column_count = 0;
  std::uint64_t passthrough = 0;
  bool count_separately = false;
  bool known_empty = false;
  std::vector<TraverseCheck> traverse_checks;
  std::uint64_t nested_limit = 50000;  // the nested rows the read may decode, shared by all its rows
};

/// Ties a sub-plan to its enclosing query: inner column = outer value, pair by pair.
struct CorrelationPair {
  ir::SharedText inner;
  Statement outer;
  std::optional<ir::Collation> collation;
};
struct Correlation {
  std::vector<CorrelationPair> pairs;
};

/// Appends the correlation equalities to the select's WHERE.
[[nodiscard]] SqlResult<void> add_correlation(LowerCtx& ctx, Select& select, const Correlation& correlation);
[[nodiscard]] SqlResult<LoweredRead> lower_read(LowerCtx& ctx, ir::PlanId root);
[[nodiscard]] SqlResult<Select> lower_node(LowerCtx& ctx, ir::PlanId node, const Correlation* correlation);
/// A take or skip bound: a literal or a bound parameter holding a non-negative Int64.
[[nodiscard]] SqlResult<std::int64_t> page_bound(const LowerCtx& ctx, ir::ExprId expr, std::string_view label);

}  // namespace vorel::sql
