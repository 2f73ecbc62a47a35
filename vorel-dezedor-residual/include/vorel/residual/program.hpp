#pragma once
// The compiled form of a plan subtree: a private copy of the plan plus every fact the row
// operators and the evaluator would otherwise work out again for each row. Immutable once built
// and shared by reference between the run, its operators and its row stream.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

struct TranslatedRegex;

/// Where a resolved path expression reads its value.
struct ResolvedPath {
  enum class Start : std::uint8_t { unresolved, row, var };
  Start start = Start::unresolved;
  ir::VarId var{};                    // start var only
  std::vector<std::uint32_t> steps;   // start row without steps: the whole row; pair scope: side, column
};

/// The prepared key pairing of an Expand or a correlated sub-plan with its outer row.
struct Correlation {
  std::vector<std::uint64_t> outer_positions;
  std::vector<std::uint64_t> inner_positions;
  std::vector<std::uint8_t> doubles;     // 1 when either key column is a Double
  std::vector<std::uint8_t> case_modes;  // 255 for none
  ir::PlanId leaf{};                     // the inner source whose rows are matched
};

/// The equality keys of a Join's condition, positions into the outer and inner rows.
struct JoinKeys {
  std::vector<std::uint64_t> outer_positions;
  std::vector<std::uint64_t> inner_positions;
  std::vector<std::uint8_t> classes;     // key class of each pair
  std::vector<std::uint8_t> case_modes;  // 255 for none
};

/// The outcome of translating one literal pattern: the compiled pattern, or the evaluation error
/// raised when the match is evaluated.
using RegexOutcome = Result<std::shared_ptr<const TranslatedRegex>>;

/// What the root reads through pass-through nodes: an exact Count (0), an Input leaf (1, `id` is
/// its input number) or anything else (2, `id` is the node where the walk stopped).
struct RootFeed {
  std::uint8_t kind = 2;
  std::uint32_t id = 0;
};

struct PlanIdHash {
  std::size_t operator()(ir::PlanId id) const noexcept { return std::hash<std::uint32_t>()(ir::index(id)); }
};
template <class V>
using PlanMap = std::unordered_map<ir::PlanId, V, PlanIdHash>;
using PlanSet = std::unordered_set<ir::PlanId, PlanIdHash>;

/// The per-expression and per-node tables that compilation and expression resolution fill.
struct ProgramTables {
  std::vector<ResolvedPath> expr_slots;        // by expression id
  std::vector<std::uint8_t> expr_collations;   // by expression id, 255 for none
  std::unordered_map<std::uint32_t, RegexOutcome> regexes;          // by expression id
  std::unordered_map<std::uint32_t, ir::ColumnList> lambda_scopes;  // by variable id; dropped after compilation
  PlanMap<Correlation> correlations;           // by sub-plan root
  PlanMap<std::vector<std::uint8_t>> key_collations;
  PlanMap<JoinKeys> join_keys;
  PlanMap<ir::ColumnList> node_row_types;
  // By `case` expression id, when its arms mix numeric kinds: the common kind every arm's value
  // widens to, so that one column never holds integers on some rows and decimals on others.
  std::unordered_map<std::uint32_t, ir::ScalarType> case_widenings;

  /// Returns the case-mode code recorded at an expression, 255 beyond the table.
  [[nodiscard]] std::uint8_t collation_of(ir::ExprId id) const noexcept {
    return ir::index(id) < expr_collations.size() ? expr_collations[ir::index(id)] : 255;
  }
  /// Returns the fields a node produces; the empty list when it has no entry.
  [[nodiscard]] const ir::ColumnList& row_type(ir::PlanId node) const;
};

/// A Sort whose keys are plain columns of the rows one Scan reads, passed on in order by every
/// node between them: the scan can walk its table in the Sort's order instead.
struct ScanOrder {
  ir::PlanId scan{};
  std::vector<std::uint64_t> columns;  // positions in the scanned rows, one per sort key
  std::vector<KeyOrder> orders;        // one per sort key
  bool key_order = false;              // the keys lead the table's key, ascending
  bool narrowed = false;               // a filter on the way reads the table by key or by a semi-join
  std::string signature;               // names the order among those a row list keeps
};

/// A Filter over a Scan whose predicate fixes the leading key columns to values known before
/// any row is read: the scan can read only the rows holding those values.
struct KeyLookup {
  ScanOrder order;                  // the key columns fixed, ascending, under the comparisons' case modes
  std::vector<ir::ExprId> values;   // one per fixed column, evaluated without a row
};

/// A Filter over a Scan with an EXISTS conjunct whose correlated sub-plan only filters the rows
/// of a stored table: run once over all those rows, the sub-plan names the outer key values for
/// which EXISTS can hold, and the scan reads only the rows with those keys.
struct SemiLookup {
  ir::PlanId sub_plan{};                      // the sub-plan's root
  std::vector<std::uint64_t> inner_positions;  // the key columns of the sub-plan's rows
  Correlation outer;                           // the scanned rows grouped by their key columns
};

/// A compiled plan subtree.
struct ResidualProgram {
  ir::Plan plan;
  ir::PlanId root{};
  ProgramTables tables;
  PlanSet counted_pages;
  PlanMap<ir::PlanId> keyset_sorts;
  PlanSet key_keeping_sorts;
  PlanMap<ir::PlanId> counted_subplans;
  RootFeed root_feed;
  PlanMap<ScanOrder> ordered_sorts;  // by Sort node
  PlanMap<KeyLookup> key_lookups;    // by Filter node
  PlanMap<SemiLookup> semi_lookups;  // by Filter node
  // By Filter node right over a Scan: the only columns its predicate reads, so a stored row is
  // decoded whole only once it passes.
  PlanMap<std::vector<std::uint64_t>> filter_columns;
};

using SharedProgram = std::shared_ptr<const ResidualProgram>;

/// Compiles the subtree under `root` of a private deep copy of `plan`: validates it, resolves every
/// expression, and refuses every construct the executor cannot run before any row moves.
/// `columns` answers the fields of entity sets (plan validation, write targets).
[[nodiscard]] Result<ResidualProgram> compile_program_2(const ir::Plan& plan, ir::PlanId root, ir::SchemaSource& columns,
                                                        const ir::PlanLimits& limits);

/// Returns the entity sets the subtree reads or writes, ordered by set name, then backend name.
[[nodiscard]] std::vector<ir::SourceRef> touched_entity_sets(const ir::Plan& plan, ir::PlanId root);

/// Follows Filter, Project, Aggregate, Window, Search, Sort, Page and Count inputs and the outer
/// input of Join and Expand from a sub-plan's root to the node its correlation matches against.
[[nodiscard]] ir::PlanId correlation_leaf(const ir::Plan& plan, ir::PlanId root);

}  // namespace vorel::residual
