#include <vorel/odata/calculation_authorization.hpp>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>

namespace vorel::odata {
namespace {

std::vector<std::string> path_segments(const ir::FieldRef& field) {
  std::vector<std::string> segments;
  segments.reserve(field.path.size());
  for (const auto& segment : field.path) segments.emplace_back(segment.view());
  return segments;
}

// The set a path starts from: its lambda variable's set, the given set, or nothing when the
// variable is not bound to a set.
std::optional<std::string> starting_set(const ir::FieldRef& field, std::string_view set,
                                        const std::unordered_map<std::uint32_t, std::string>& bindings) {
  if (!field.var) return std::string(set);
  const auto bound = bindings.find(std::uint32_t(*field.var));
  if (bound == bindings.end()) return std::nullopt;
  return bound->second;
}

}  // namespace

Result<std::optional<std::string>> authorize_calculation(const CalculationContext& context, std::string_view set,
                                                         const std::vector<std::string>& segments,
                                                         std::string_view label) {
  std::string current(set);
  for (const auto& segment : segments) {
    const auto* entity_set = catalog::find_entity_set_by_name(context.catalog.sets(), current);
    if (entity_set == nullptr) return std::optional<std::string>();
    if (const auto* navigation = catalog::find_navigation_by_name(entity_set->navigations, segment)) {
      current = std::string(navigation->target.view());
      if (auto readable = context.access.authorize_set_read(current); !readable) {
        return std::unexpected(std::move(readable.error()));
      }
      continue;
    }
    auto restricted = context.access.field_restricted(current, segment);
    if (!restricted) return std::unexpected(std::move(restricted.error()));
    if (*restricted) {
      return std::unexpected(ODataError(403, "Forbidden",
                                        fmt::format("the field `{}` of `{}` may not be read by this caller, so it "
                                                    "cannot be used in {}",
                                                    segment, current, label))
                                             .with_target(std::string(segment)));
    }
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(current));
}

ODataError locate_calculation_error(ODataError error, bool locate, std::string_view option, const ir::ExprArena& arena,
                                    ir::ExprId node, std::size_t span_base) {
  if (!locate || !arena.contains(node)) return error;
  const auto* span = std::get_if<ir::OriginSpan>(&arena.origin(node));
  if (span == nullptr) return error;
  return std::move(error).with_location(
      QueryLocation{std::string(option), span_base + span->start, span_base + span->end});
}

Result<void> authorize_expression(const CalculationContext& context, std::string_view set, const ir::ExprArena& arena,
                                  ir::ExprId root, std::string_view option, std::string_view label,
                                  std::size_t span_base) {
  std::vector<ir::ExprId> stack{root};
  std::unordered_map<std::uint32_t, std::string> bindings;
  while (!stack.empty()) {
    const ir::ExprId id = stack.back();
    stack.pop_back();
    if (!arena.contains(id)) return std::unexpected(internal_error("a calculation names a node outside its arena"));
    const ir::ExprNode& node = arena.node(id);
    if (const auto* field = node.get_if<ir::FieldExpr>()) {
      const auto start = starting_set(field->field, set, bindings);
      if (!start) continue;
      auto checked = authorize_calculation(context, *start, path_segments(field->field), label);
      if (!checked) {
        return std::unexpected(locate_calculation_error(std::move(checked.error()), context.locate, option, arena, id,
                                                        span_base));
      }
      continue;
    }
    if (const auto* lambda = node.get_if<ir::LambdaExpr>(); lambda && lambda->predicate) {
      if (const auto* collection = arena.node(lambda->collection).get_if<ir::FieldExpr>()) {
        if (const auto start = starting_set(collection->field, set, bindings)) {
          auto checked = authorize_calculation(context, *start, path_segments(collection->field), label);
          if (!checked) {
            return std::unexpected(locate_calculation_error(std::move(checked.error()), context.locate, option, arena,
                                                            lambda->collection, span_base));
          }
          if (*checked) bindings.insert_or_assign(std::uint32_t(lambda->predicate->var), std::move(**checked));
        }
      }
      stack.push_back(lambda->predicate->body);
      continue;
    }
    if (node.get_if<ir::ExistsExpr>() || node.get_if<ir::ScalarSubqueryExpr>()) continue;
    for (const ir::ExprId child : node.children()) stack.push_back(child);
  }
  return {};
}

Result<void> authorize_grouping_path(const CalculationContext& context, std::string_view set, std::string_view path,
                                     std::size_t start, std::size_t end) {
  std::vector<std::string> segments;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    segments.emplace_back(path.substr(from, slash - from));
    if (slash == path.size()) break;
    from = slash + 1;
  }
  auto checked = authorize_calculation(context, set, segments, "a grouping");
  if (!checked) {
    ODataError error = std::move(checked.error());
    if (context.locate) error = std::move(error).with_location(QueryLocation{"$apply", start, end});
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace vorel::odata
