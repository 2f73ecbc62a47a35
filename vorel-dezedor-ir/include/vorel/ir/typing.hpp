#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/error.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/expr_map.hpp>
#include <vorel/ir/typing_error.hpp>

namespace vorel::ir {

class ExprArena;

/// A type as the environment answers it, with whether the value may be null.
struct TypedField {
  IrType type;
  bool nullable = true;
};

/// What the names in an expression mean to whoever types it. A struct name of nothing means the
/// current row.
class TypeEnv {
 public:
  virtual ~TypeEnv() = default;
  [[nodiscard]] virtual std::optional<TypedField> field_type(std::optional<std::string_view> struct_name,
                                                             std::string_view field) = 0;
  /// The single column of a sub-plan; nothing when the sub-plan is unknown or has another width.
  [[nodiscard]] virtual std::optional<TypedField> subplan_column(PlanId plan) = 0;
  /// What `$it` denotes.
  [[nodiscard]] virtual std::optional<IrType> row_type() = 0;
  /// The value of a member of an enum type; nothing when the name is no member.
  [[nodiscard]] virtual std::optional<std::int64_t> enum_member(std::string_view enum_type, std::string_view member) = 0;
  [[nodiscard]] virtual std::optional<Collation> field_collation(std::optional<std::string_view> struct_name,
                                                                 std::string_view field) = 0;
};

/// One problem found by a typing, located by the labels that led to it ("and[1]/lhs").
struct TypingIssue {
  TypingError error;
  std::string at;
  ExprId expr{};
  Origin origin;
  std::vector<ExprId> trail;  // the enclosing boolean-checked expressions, innermost first
};

/// A comparison whose collation is still unresolved.
struct PendingCollation {
  ExprId expr{};
  bool strings = false;
  std::optional<Collation> inherited;
};

/// An enum member expression waiting to become a literal.
struct PendingEnumLiteral {
  ExprId expr{};
  std::uint64_t value = 0;
};

/// The outcome of typing one tree.
struct ExprTypes {
  ExprMap<std::optional<Collation>> collations;
  ExprMap<std::optional<IrType>> types;
  ExprMap<bool> nullable{true};
  std::vector<TypingIssue> issues;
  std::vector<PendingCollation> pending_collations;
  std::vector<PendingEnumLiteral> pending_enum_literals;

  [[nodiscard]] bool has_pending() const noexcept {
    return !pending_collations.empty() || !pending_enum_literals.empty();
  }
};

namespace typing {

/// Types the tree at `root` as a predicate: a known type other than boolean or null is an issue.
[[nodiscard]] ExprTypes check_expr(const ExprArena& arena, ExprId root, TypeEnv& env);
/// Types the tree at `root` as a value of any type.
[[nodiscard]] ExprTypes type_of(const ExprArena& arena, ExprId root, TypeEnv& env);
/// Settles the unresolved collations and enum member expressions a typing found; the tree must
/// be typed again afterwards.
[[nodiscard]] ExprResult<void> resolve(ExprArena& arena, const ExprTypes& types, const std::optional<Collation>& default_collation);

}  // namespace typing
}  // namespace vorel::ir
