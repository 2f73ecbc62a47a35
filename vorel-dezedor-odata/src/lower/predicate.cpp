// Filter texts and the predicate pipeline that every lowered predicate passes.
#include "lower/predicate.hpp"

#include <fmt/format.h>

#include <vorel/odata_query/parse.hpp>

#include "lower/lower_errors.hpp"

namespace vorel::odata::lower {

namespace {

bool is_identifier_start(unsigned char c) { return std::isalpha(c) != 0 || c == '_' || c >= 0x80; }
bool is_identifier_char(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c >= 0x80; }

bool on_char_boundary(std::string_view text, std::uint64_t at) {
  if (at == text.size()) return true;
  if (at > text.size()) return false;
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A call of a name the parser does not know, whose name is not a property either, is the
// client's typo rather than a missing feature.
std::optional<ODataError> unknown_function_error(const catalog::EntitySet& set, std::string_view text,
                                                 const odata_query::QueryParseError& error) {
  if (error.kind != odata_query::QueryParseErrorKind::not_supported) return std::nullopt;
  if (error.start > error.end || !on_char_boundary(text, error.start) || !on_char_boundary(text, error.end)) {
    return std::nullopt;
  }
  const std::string_view spanned = text.substr(error.start, error.end - error.start);
  const auto paren = spanned.find('(');
  if (paren == std::string_view::npos || paren == 0) return std::nullopt;
  const std::string_view name = spanned.substr(0, paren);
  if (!is_identifier_start(static_cast<unsigned char>(name[0]))) return std::nullopt;
  for (char c : name) {
    if (!is_identifier_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (catalog::find_property_by_name(set.properties, name) || catalog::find_navigation_by_name(set.navigations, name)) {
    return std::nullopt;
  }
  return invalid_query(fmt::format("`{}` is not a function, property or navigation property", name))
      .with_target(std::string(name));
}

std::optional<ir::OriginSpan> span_of(const ir::ExprArena& arena, ir::ExprId id) {
  if (const auto* span = std::get_if<ir::OriginSpan>(&arena.origin(id))) return *span;
  return std::nullopt;
}

ODataError located_at(ODataError error, const ir::ExprArena& arena, ir::ExprId id, std::string_view label) {
  if (auto span = span_of(arena, id)) return with_source(std::move(error), label, span->start, span->end);
  return error;
}

const catalog::EntitySet* navigation_target(const LoweringContext& context, const catalog::EntitySet& set,
                                            std::string_view name) {
  const auto* navigation = catalog::find_navigation_by_name(set.navigations, name);
  if (navigation == nullptr) return nullptr;
  return &set_in_slot(context, navigation->target_slot);
}

bool takes_filter(const catalog::EntitySet& set) {
  for (auto refused : set.refused_options) {
    if (refused == catalog::QueryOptionKind::filter) return false;
  }
  return true;
}

}  // namespace

Result<ir::ExprId> lower_filter_text(LoweringContext& context, const catalog::EntitySet& set, std::string_view text,
                                     std::string_view label, bool check_restrictions) {
  const auto limits = new_parse_context(context, text);
  auto parsed = odata_query::parse_query_option(context.plan.exprs(), text, limits, odata_query::QueryOptionKind::filter);
  if (!parsed) {
    if (auto unknown = unknown_function_error(set, text, parsed.error())) return std::unexpected(std::move(*unknown));
    return std::unexpected(map_parse_error(label, parsed.error()));
  }
  const auto* root = std::get_if<ir::ExprId>(&*parsed);
  if (root == nullptr) return std::unexpected(lowering_fault("a filter parsed into something other than one expression"));
  if (auto checked = check_lambda_depth(context, *root, label); !checked) return std::unexpected(std::move(checked.error()));
  if (check_restrictions) {
    if (auto checked = check_filter_restrictions(context, set, *root); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  if (auto lowered = lower_predicate(context, set, *root, text, label); !lowered) {
    return std::unexpected(std::move(lowered.error()));
  }
  return *root;
}

Result<void> lower_predicate(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                             std::string_view text, std::string_view label) {
  if (auto done = lower_lambdas(context, set, root, text, label); !done) return done;
  auto view = lower_navigation_paths(context, set, root, label);
  if (!view) return std::unexpected(std::move(view.error()));
  const catalog::EntitySet& described = std::holds_alternative<Unchanged>(*view) ? set : std::get<catalog::EntitySet>(*view);
  if (auto done = lower_collations(context, described, root); !done) return done;
  if (auto done = lower_encoded_keys(context, described.properties, root); !done) return done;
  auto typed = type_expression(context, described, root, true, text, label);
  if (!typed) return std::unexpected(std::move(typed.error()));
  return {};
}

Result<ir::ExprTypes> type_expression(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                                      bool predicate, std::string_view text, std::string_view label) {
  SetTypingEnv env(set, context.count_subplans);
  auto& arena = context.plan.exprs();
  auto run = [&] { return predicate ? ir::typing::check_expr(arena, root, env) : ir::typing::type_of(arena, root, env); };
  ir::ExprTypes types = run();
  if (!types.issues.empty()) return std::unexpected(report_type_error(arena, label, text, set, types.issues));
  if (!types.has_pending()) return types;
  if (auto resolved = ir::typing::resolve(arena, types, context.default_collation()); !resolved) {
    return std::unexpected(ir_error_to_odata(resolved.error()));
  }
  types = run();
  if (!types.issues.empty()) return std::unexpected(report_type_error(arena, label, text, set, types.issues));
  return types;
}

Result<void> check_lambda_depth(const LoweringContext& context, ir::ExprId root, std::string_view label) {
  const auto& arena = context.plan.exprs();
  const std::uint16_t limit = context.limits().max_lambda_depth;
  std::vector<std::pair<ir::ExprId, std::uint32_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [id, outer] = stack.back();
    stack.pop_back();
    const auto& node = arena.node(id);
    const std::uint32_t depth = outer + (node.kind() == ir::ExprKind::lambda ? 1 : 0);
    if (depth > limit) {
      auto error = ODataError(400, "QueryTooExpensive",
                              fmt::format("{}: `any` and `all` are nested more than {} levels deep", label, limit))
                       .with_target(std::string(label))
                       .with_option(std::string(label));
      return std::unexpected(located_at(std::move(error), arena, id, label));
    }
    for (ir::ExprId child : node.children()) stack.emplace_back(child, depth);
  }
  return {};
}

std::vector<PropertyReference> property_references(const LoweringContext& context, const catalog::EntitySet& set,
                                                   ir::ExprId root) {
  const auto& arena = context.plan.exprs();
  struct Item {
    ir::ExprId id;
    std::vector<std::pair<ir::VarId, const catalog::EntitySet*>> bindings;
  };
  auto bound = [](const std::vector<std::pair<ir::VarId, const catalog::EntitySet*>>& bindings,
                  ir::VarId var) -> const catalog::EntitySet* {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->first == var) return it->second;
    }
    return nullptr;
  };
  std::vector<PropertyReference> found;
  std::vector<Item> stack{{root, {}}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const auto& node = arena.node(item.id);
    if (const auto* lambda = node.get_if<ir::LambdaExpr>()) {
      if (lambda->predicate) {
        const catalog::EntitySet* current = nullptr;
        if (const auto* path = arena.node(lambda->collection).get_if<ir::FieldExpr>()) {
          current = path->field.var ? bound(item.bindings, *path->field.var) : &set;
          for (const auto& segment : path->field.path) {
            if (current == nullptr) break;
            current = navigation_target(context, *current, segment.view());
          }
        }
        if (current != nullptr) {
          auto bindings = item.bindings;
          bindings.emplace_back(lambda->predicate->var, current);
          stack.push_back({lambda->predicate->body, std::move(bindings)});
        }
      }
      stack.push_back({lambda->collection, item.bindings});
      continue;
    }
    if (const auto* path = node.get_if<ir::FieldExpr>()) {
      const catalog::EntitySet* current = &set;
      bool indirect = false;
      if (path->field.var) {
        current = bound(item.bindings, *path->field.var);
        indirect = true;
      }
      if (current == nullptr) continue;
      std::vector<std::string_view> steps;
      for (const auto& segment : path->field.path) {
        std::string_view rest = segment.view();
        while (true) {
          const auto slash = rest.find('/');
          steps.push_back(rest.substr(0, slash));
          if (slash == std::string_view::npos) break;
          rest.remove_prefix(slash + 1);
        }
      }
      if (steps.empty()) continue;
      for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        if (const auto* target = navigation_target(context, *current, steps[i])) {
          current = target;
          indirect = true;
        }
      }
      found.push_back({item.id, current, steps.back(), indirect});
      continue;
    }
    for (ir::ExprId child : node.children()) stack.push_back({child, item.bindings});
  }
  return found;
}

Result<void> check_filter_restrictions(const LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root) {
  for (const auto& reference : property_references(context, set, root)) {
    const bool listed = catalog::find_arc_str(reference.set->non_filterable_properties, reference.name);
    std::optional<std::string> message;
    if (listed) {
      message = fmt::format("`{}` of `{}` cannot be filtered on (Capabilities.FilterRestrictions)", reference.name,
                            reference.set->name.view());
    } else if (reference.indirect && !takes_filter(*reference.set)) {
      message = fmt::format("`{}` does not take $filter, so `{}` cannot be filtered on (FilterRestrictions: Filterable "
                            "is false)",
                            reference.set->name.view(), reference.name);
    }
    if (!message) continue;
    auto error = invalid_query(std::move(*message)).with_target("$filter");
    return std::unexpected(located_at(std::move(error), context.plan.exprs(), reference.node, "$filter"));
  }
  return {};
}

}  // namespace vorel::odata::lower
