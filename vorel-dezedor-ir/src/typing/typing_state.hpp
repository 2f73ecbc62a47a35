#pragma once
#include <optional>
#include <string>
#include <vector>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/typing.hpp>

namespace vorel::ir::typing {

/// The state of one walk over an expression tree.
class TypingState {
 public:
  TypingState(const ExprArena& arena, TypeEnv& env) : arena_(arena), env_(env) {}

  /// Types `id` and everything below it; a boolean-checked operand also goes on the trail.
  void type_operand(ExprId id, std::string label);
  void check_operand(ExprId id, std::string label);
  void type_root(ExprId id) { type_node(id); }
  void check_root(ExprId id);

  [[nodiscard]] ExprTypes take() && { return std::move(types_); }

 private:
  struct Scope {
    IrType element;
    VarId var{};
    bool nullable = true;
  };
  struct Outcome {
    std::optional<IrType> type;
    bool nullable = true;
  };

  void type_node(ExprId id);
  [[nodiscard]] Outcome type_kind(ExprId id);
  [[nodiscard]] Outcome type_path(ExprId id, const FieldExpr& path);
  [[nodiscard]] Outcome type_in(ExprId id, const InExpr& node);
  [[nodiscard]] Outcome type_case(const CaseExpr& node);
  [[nodiscard]] Outcome type_cast(ExprId id, const CastExpr& node);
  [[nodiscard]] Outcome type_lambda(ExprId id, const LambdaExpr& node);
  [[nodiscard]] Outcome type_call(ExprId id, const CallExpr& node);
  [[nodiscard]] Outcome type_enum_member(ExprId id, const EnumLiteralExpr& node);

  void report(ExprId id, TypingError error);
  /// Reports on `id` with `label` added to the labels for this one report.
  void report_under(ExprId id, const std::string& label, TypingError error);
  void check_boolean(ExprId id);
  void check_collation(ExprId id, bool strings, const std::optional<Collation>& collation);
  void check_correlation_names(ExprId id, const SubPlan& sub_plan);
  [[nodiscard]] std::optional<Collation> inherited_collation(ExprId id) const;

  [[nodiscard]] const std::optional<IrType>& type(ExprId id) const { return types_.types.get(id); }
  [[nodiscard]] bool nullable(ExprId id) const { return types_.nullable.get(id); }

  const ExprArena& arena_;
  TypeEnv& env_;
  ExprTypes types_;
  std::vector<Scope> scopes_;
  std::vector<std::string> labels_;
  std::vector<ExprId> trail_;
  std::optional<Collation> path_collation_;
};

}  // namespace vorel::ir::typing
