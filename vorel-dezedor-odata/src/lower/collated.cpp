// The case-insensitive own functions compare under the collation their column declares.
#include <fmt/format.h>

#include <vorel/ir/expr_walk.hpp>

#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

constexpr std::string_view ci_marker = "\x01vorel:ci";

bool is_marker(const std::optional<ir::Collation>& collation) {
  return collation && collation->name.kind == ir::CollationName::Kind::named && collation->name.name == ci_marker;
}

bool marked(const ir::ExprNode& node) {
  if (const auto* n = node.get_if<ir::CompareExpr>()) return is_marker(n->collation);
  if (const auto* n = node.get_if<ir::InExpr>()) return is_marker(n->collation);
  if (const auto* n = node.get_if<ir::CallExpr>()) return is_marker(n->collation);
  if (const auto* n = node.get_if<ir::LikeExpr>()) return is_marker(n->collation);
  return false;
}

bool is_null_literal(const ir::ExprArena& arena, ir::ExprId id) {
  const auto* literal = arena.node(id).get_if<ir::LiteralExpr>();
  return literal != nullptr && literal->value.is_null();
}

ir::Collation unresolved() { return ir::Collation{.name = {.kind = ir::CollationName::Kind::unresolved}}; }

Result<ir::Collation> column_ci_collation(const LoweringContext& context, const catalog::EntitySet& set,
                                          std::string_view function, ir::ExprId subject) {
  const auto* field = context.plan.exprs().node(subject).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) {
    return std::unexpected(invalid_query(fmt::format("VorelData.{}: Property is a property of the entity", function)));
  }
  const std::string_view column = field->field.path.front().view();
  auto entry = find_column_collation(context, set, column);
  if (!entry) {
    return std::unexpected(
        invalid_query(fmt::format("VorelData.{} is accepted only on properties that declare VorelData.Collation; `{}` "
                                  "does not",
                                  function, column))
            .with_target(std::string(column)));
  }
  if (entry->second_flag) {
    return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = entry->collation},
                         .case_mode = ir::CaseMode::insensitive};
  }
  if (entry->first_flag) {
    return ir::Collation{.name = {.kind = ir::CollationName::Kind::codepoint},
                         .case_mode = ir::CaseMode::ascii_insensitive};
  }
  return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = entry->collation},
                       .case_mode = ir::CaseMode::sensitive};
}

}  // namespace

std::optional<catalog::CollationOverride> find_column_collation(const LoweringContext& context,
                                                               const catalog::EntitySet& set, std::string_view column) {
  auto lookup = [](const catalog::EntitySet& in, std::string_view name) -> std::optional<catalog::CollationOverride> {
    for (const auto& entry : in.collation_overrides) {
      if (entry.property == name) return entry;
    }
    return std::nullopt;
  };
  if (column.find('/') == std::string_view::npos) return lookup(set, column);
  const catalog::EntitySet* current = context.scope ? &context.scope->set : &set;
  while (true) {
    const auto slash = column.find('/');
    if (slash == std::string_view::npos) return lookup(*current, column);
    const auto* navigation = catalog::find_navigation_by_name(current->navigations, column.substr(0, slash));
    if (navigation == nullptr) return std::nullopt;
    current = &set_in_slot(context, navigation->target_slot);
    column.remove_prefix(slash + 1);
  }
}

Result<void> lower_collations(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root) {
  auto& arena = context.plan.exprs();
  std::vector<ir::ExprId> found;
  ir::walk_expr(arena, root, [&](ir::ExprId id, const ir::ExprNode& node) {
    if (marked(node)) found.push_back(id);
    return true;
  });
  for (ir::ExprId id : found) {
    ir::ExprNode node = arena.node(id);
    if (auto* like = node.get_if<ir::LikeExpr>()) {
      auto collation = column_ci_collation(context, set, "ilike", like->input);
      if (!collation) return std::unexpected(std::move(collation.error()));
      like->collation = is_null_literal(arena, like->pattern) ? unresolved() : *collation;
    } else if (auto* call = node.get_if<ir::CallExpr>()) {
      std::string_view function = "ilike";
      if (call->func == ir::Function::contains) function = "icontains";
      if (call->func == ir::Function::startswith) function = "istartswith";
      if (call->func == ir::Function::endswith) function = "iendswith";
      if (call->args.empty()) return std::unexpected(lowering_fault("a case-insensitive call without arguments"));
      auto collation = column_ci_collation(context, set, function, call->args.front());
      if (!collation) return std::unexpected(std::move(collation.error()));
      bool null_argument = false;
      for (ir::ExprId arg : call->args) null_argument = null_argument || is_null_literal(arena, arg);
      call->collation = null_argument ? unresolved() : *collation;
    } else if (auto* in = node.get_if<ir::InExpr>()) {
      auto collation = column_ci_collation(context, set, "ilike", in->needle);
      if (!collation) return std::unexpected(std::move(collation.error()));
      in->collation = *collation;
    } else {
      continue;  // a comparison keeps its marker for typing to settle
    }
    if (auto replaced = arena.replace(id, std::move(node)); !replaced) {
      return std::unexpected(ir_error_to_odata(replaced.error()));
    }
  }
  return {};
}

}  // namespace vorel::odata::lower
