#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/seeded_hash.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/validate_error.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

class Plan;
struct OutputColumn;

/// A shared, immutable list of output columns.
using ColumnList = std::shared_ptr<const std::vector<OutputColumn>>;

/// The one row of a join side or of a to-one expansion.
struct NestedRow { ColumnList columns; };
/// The rows of a to-many expansion.
struct RowList { ColumnList columns; };
using ColumnType = std::variant<IrType, NestedRow, RowList>;

/// One output column of a plan node.
struct OutputColumn {
  SharedText name;
  ColumnType type;
  bool nullable = true;
};

/// Compares nullable flags, names, then types; rows compare column by column.
[[nodiscard]] bool operator==(const OutputColumn& a, const OutputColumn& b);
/// Returns whether two lists are the same list or equal column by column.
[[nodiscard]] bool same_columns(const ColumnList& a, const ColumnList& b);
/// Returns the one shared empty column list.
[[nodiscard]] const ColumnList& empty_columns();
/// Returns a declared column list as output columns (the collations are dropped).
[[nodiscard]] ColumnList output_columns(const std::vector<ColumnDecl>& declared);

/// What a schema source knows of an entity set.
struct SetColumns {
  std::vector<ColumnDecl> columns;
  std::vector<SharedText> keys;
};

/// Answers plan validation's questions about the schema the plan runs against.
class SchemaSource {
 public:
  virtual ~SchemaSource() = default;
  /// Returns the set's declared columns and key names; nothing for an unknown set.
  [[nodiscard]] virtual std::optional<SetColumns> entity_set(const SourceRef& set) = 0;
  /// Returns the type of a record type's field; no record types are known by default.
  [[nodiscard]] virtual std::optional<IrType> record_field(std::string_view record, std::string_view field);
  /// Returns the value of an enum member; no enum types are known by default.
  [[nodiscard]] virtual std::optional<std::int64_t> enum_member(std::string_view enum_type, std::string_view member);
};

/// Where a node stands for `validate::dispatch`: write kinds may stand only at `root` or `write`.
enum class NodePosition : std::uint8_t { root = 0, write = 1, input = 2 };

/// The output columns of every node a validation reached.
using PlanColumns = SeededMap<PlanId, ColumnList>;

/// The result type a validation worked out for each `case` expression it typed.
using CaseResultTypes = std::vector<std::pair<ExprId, IrType>>;

/// The state of one validation, handed to every rule.
struct ValidationCtx {
  std::vector<LocatedError> errors;
  const Plan& plan;
  SchemaSource& schema;
  const PlanLimits& limits;
  PlanColumns columns;
  std::uint16_t expand_nesting = 0;
  CaseResultTypes* case_types = nullptr;  // filled when given

  void add(PlanId node, ValidateError error) { errors.push_back({node, std::move(error)}); }
};

namespace validate {

/// Checks the subtree below `root` and returns the output columns of each of its nodes, or every
/// problem found, each with its node. Never changes the plan.
[[nodiscard]] std::expected<PlanColumns, std::vector<LocatedError>> plan(const Plan& plan, PlanId root, SchemaSource& schema,
                                                                         const PlanLimits& limits);
/// As above, and records in `case_types` the result type of every `case` expression typed.
[[nodiscard]] std::expected<PlanColumns, std::vector<LocatedError>> plan(const Plan& plan, PlanId root, SchemaSource& schema,
                                                                         const PlanLimits& limits,
                                                                         CaseResultTypes* case_types);
/// Validates one node by the rule of its kind, records its columns in the context and returns them.
ColumnList dispatch(ValidationCtx& ctx, PlanId id, NodePosition position);

}  // namespace validate
}  // namespace vorel::ir
