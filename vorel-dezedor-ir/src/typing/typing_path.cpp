// Paths from the current row or from a lambda variable, and the outer names of correlations.
#include "typing_state.hpp"

#include <algorithm>

namespace vorel::ir::typing {

TypingState::Outcome TypingState::type_path(ExprId id, const FieldExpr& path) {
  path_collation_.reset();
  bool may_be_null = false;
  std::optional<IrType> current;  // none: the top level, before the first step
  std::string text;
  const auto& field = path.field;
  if (field.var) {
    auto scope = std::find_if(scopes_.rbegin(), scopes_.rend(), [&](const Scope& s) { return s.var == *field.var; });
    const auto& name = arena_.var(*field.var).name;
    if (scope == scopes_.rend()) {
      report(id, TypingError{.kind = TypingError::Kind::variable_out_of_scope, .name = name});
      return {std::nullopt, false};
    }
    current = scope->element;
    text = std::string(name.view());
    may_be_null = scope->nullable;
  } else if (field.path.empty()) {
    auto row = env_.row_type();
    if (!row) {
      report(id, TypingError{.kind = TypingError::Kind::unknown_field, .text_field = "$it"});
      return {std::nullopt, false};
    }
    return {std::move(*row), false};
  }
  for (const auto& step : field.path) {
    std::optional<std::string_view> struct_name;
    if (current) {
      if (current->kind == IrType::Kind::collection) {
        report(id, TypingError{.kind = TypingError::Kind::collection_path, .text_field = text});
        return {std::nullopt, may_be_null};
      }
      if (current->kind != IrType::Kind::structured) {
        report(id, TypingError{.kind = TypingError::Kind::no_properties, .text_field = text, .first = *current});
        return {std::nullopt, may_be_null};
      }
      struct_name = current->struct_name.view();
    }
    auto answer = env_.field_type(struct_name, step.view());
    path_collation_ = env_.field_collation(struct_name, step.view());
    if (!text.empty()) text += '/';
    text += step.view();
    if (!answer) {
      report(id, TypingError{.kind = TypingError::Kind::unknown_field, .text_field = text});
      return {std::nullopt, may_be_null};
    }
    current = std::move(answer->type);
    may_be_null = may_be_null || answer->nullable;
  }
  return {std::move(current), may_be_null};
}

void TypingState::check_correlation_names(ExprId id, const SubPlan& sub_plan) {
  for (const auto& pair : sub_plan.keys) {
    if (env_.field_type(std::nullopt, pair.outer.view())) continue;
    report(id, TypingError{.kind = TypingError::Kind::unknown_field, .text_field = "$" + std::string(pair.outer.view())});
  }
}

}  // namespace vorel::ir::typing
