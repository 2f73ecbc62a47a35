#pragma once
#include <cstdint>
#include <string>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/ids.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/text_sink.hpp>
#include <vorel/ir/typing_error.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

/// A problem of a batch: its position, operations, dependencies, bindings or atomic groups.
struct BatchError {
  enum class Kind : std::uint8_t {
    operation_out_of_range, depends_on_itself, dependency_cycle, chain_too_long, too_many_operations,
    in_several_atomic_groups, empty_atomic_group, param_not_in_operation, binding_type, no_such_field, not_root,
  };
  Kind kind{};
  std::uint64_t number = 0;  // the operation, index, chain length or operation count
  std::uint32_t limit = 0;   // chain_too_long, too_many_operations
  std::uint32_t param = 0;   // param_not_in_operation, binding_type
  SharedText field;          // binding_type, no_such_field
  IrType field_type;         // binding_type
  IrType param_type;         // binding_type

  /// Writes the message, such as "operation 2 depends on itself".
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
};

/// A problem found by plan validation; the node it concerns travels beside it.
struct ValidateError {
  enum class Kind : std::uint8_t {
    unknown_node, unknown_expr, not_a_tree, too_deep, unknown_entity_set, typing, unknown_column,
    duplicate_column, column_type, collation_required, collation_not_allowed, no_ordering, not_comparable,
    unresolved, param_types, rule, row_width, cell_not_constant, keyset_unsorted, keyset_width, expand_leaf,
    correlation_leaf, expand_reused, expand_too_deep, union_columns, write_not_allowed, key_selector,
    nested_insert, too_many_set_elements, too_many_inserted_rows, batch,
  };
  Kind kind{};
  std::string role;          // where in its node the problem sits: "filter", "join condition"...
  std::string message;       // rule, nested_insert
  PlanId plan{};             // unknown_node, not_a_tree, correlation_leaf
  ExprId expr{};             // unknown_expr
  SourceRef set;             // unknown_entity_set, expand_leaf, key_selector
  SharedText name;           // unknown_column, duplicate_column, column_type
  IrType first;              // column_type: expected; no_ordering, not_comparable: the type; param_types: first
  IrType second;             // column_type: found; param_types: later
  std::uint64_t count = 0;   // row, keys, the number of set elements or inserted rows, param, expand id
  std::uint64_t other = 0;   // cells, values, a cell's column
  std::uint64_t limit = 0;   // too_deep, expand_too_deep, too_many_*; row_width: the expected width
  TypingError typing_error;  // typing
  std::string at;            // typing: the label path, empty when there is none
  Origin origin;             // typing
  BatchError batch_error;    // batch

  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
};

/// A validation error with the plan node it concerns.
struct LocatedError {
  PlanId node{};
  ValidateError error;
};

/// Limits a caller of plan validation sets.
struct PlanLimits {
  std::uint32_t max_set_elements = 0;
  std::uint32_t max_inserted_rows = 0;
  std::uint16_t max_expand_depth = 8;
  std::uint32_t max_batch_operations = 1000;
  std::uint16_t max_dependency_chain = 16;
};

/// Whether a value of type `value` fits where a value of type `expected` goes.
[[nodiscard]] bool type_fits(const IrType& value, const IrType& expected);

}  // namespace vorel::ir
