// Fields that $apply and $compute read, checked against the caller's view like those of $filter:
// a calculation, a grouping or an aggregation must not reveal what the caller may not read.
#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata/calculation_authorization.hpp>
#include <vorel/odata_query/parse.hpp>

namespace vorel::odata {

namespace {

struct Checker {
  const CalculationContext& context;
  std::string_view set;
  const ir::ExprArena& arena;
  std::string_view option;

  Result<void> expression(ir::ExprId root, std::string_view label) const {
    return authorize_expression(context, set, arena, root, option, label);
  }

  // The value and filter of a related aggregate read the related rows through their variable.
  Result<void> related(const odata_query::RelatedAggregate& aggregate) const {
    const auto* from = catalog::find_entity_set_by_name(context.catalog.sets(), set);
    if (from == nullptr) return {};
    const auto* navigation = catalog::find_navigation_by_name(from->navigations, aggregate.navigation);
    if (navigation == nullptr) return {};  // refused by the lowering
    const std::string target(navigation->target.view());
    if (auto readable = context.access.authorize_set_read(target); !readable) return readable;
    for (const auto& root : {aggregate.value, aggregate.predicate}) {
      if (!root) continue;
      std::vector<ir::ExprId> stack{*root};
      while (!stack.empty()) {
        const ir::ExprId id = stack.back();
        stack.pop_back();
        const auto& node = arena.node(id);
        if (const auto* field = node.get_if<ir::FieldExpr>(); field && field->field.var == aggregate.variable) {
          std::vector<std::string> segments;
          for (const auto& segment : field->field.path) segments.emplace_back(segment.view());
          auto checked = authorize_calculation(context, target, segments, "a calculation");
          if (!checked) {
            return std::unexpected(
                locate_calculation_error(std::move(checked.error()), context.locate, option, arena, id, 0));
          }
        }
        for (const ir::ExprId child : node.children()) stack.push_back(child);
      }
    }
    return {};
  }

  Result<void> items(const std::vector<odata_query::ComputeItem>& items) const {
    for (const auto& item : items) {
      for (const auto& aggregate : item.related_aggregates) {
        if (auto checked = related(aggregate); !checked) return checked;
      }
      if (auto checked = expression(item.expr, "a calculation"); !checked) return checked;
    }
    return {};
  }

  Result<void> order(const odata_query::ParseLimits& limits, std::string_view text, odata_query::RawRange range) const {
    if (range.start > range.end || range.end > text.size()) return {};
    ir::ExprArena order_arena;
    auto parsed = odata_query::parse_query_option(order_arena, text.substr(range.start, range.end - range.start),
                                                  limits, odata_query::QueryOptionKind::order_by);
    if (!parsed) return {};
    const auto* keys = std::get_if<std::vector<odata_query::OrderItem>>(&*parsed);
    if (keys == nullptr) return {};
    for (const auto& key : *keys) {
      if (auto checked = authorize_expression(context, set, order_arena, key.expr, option, "a sort"); !checked) {
        return checked;
      }
    }
    return {};
  }

  Result<void> grouping(const odata_query::GroupingProperty& property) const {
    return authorize_grouping_path(context, set, property.path, property.span.start, property.span.end);
  }

  // A walk reads the node property and, through every row, the parent property.
  Result<void> hierarchy(const odata_query::HierarchyArguments& arguments) const {
    if (auto checked = grouping(arguments.node_property); !checked) return checked;
    const auto* from = catalog::find_entity_set_by_name(context.catalog.sets(), set);
    if (from == nullptr) return {};
    std::string_view name = arguments.qualifier;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    for (const auto& declared : from->hierarchies) {
      if (declared.name != name) continue;
      auto checked = authorize_calculation(context, set, {std::string(declared.parent_key.view())}, "a hierarchy");
      if (!checked) {
        ODataError error = std::move(checked.error());
        if (context.locate) {
          error = std::move(error).with_location(
              QueryLocation{"$apply", arguments.qualifier_span.start, arguments.qualifier_span.end});
        }
        return std::unexpected(std::move(error));
      }
      break;
    }
    return {};
  }

  Result<void> aggregates(const std::vector<odata_query::AggregateItem>& items) const {
    for (const auto& item : items) {
      if (!item.value) continue;
      if (auto checked = expression(*item.value, "an aggregation"); !checked) return checked;
    }
    return {};
  }
};

}  // namespace

Result<void> authorize_apply_and_compute(const CalculationContext& context, std::string_view set,
                                         const std::optional<std::string>& apply,
                                         const std::optional<std::string>& compute,
                                         const odata_query::ParseLimits& limits) {
  using namespace odata_query;
  if (compute) {
    ir::ExprArena arena;
    // A malformed option is refused by the lowering, with its own message.
    if (auto parsed = parse_query_option(arena, *compute, limits, QueryOptionKind::compute)) {
      if (const auto* items = std::get_if<std::vector<ComputeItem>>(&*parsed)) {
        if (auto checked = Checker{context, set, arena, "$compute"}.items(*items); !checked) return checked;
      }
    }
  }
  if (!apply) return {};
  ir::ExprArena arena;
  auto parsed = parse_query_option(arena, *apply, limits, QueryOptionKind::apply);
  if (!parsed) return {};
  const auto* steps = std::get_if<std::vector<Transformation>>(&*parsed);
  if (steps == nullptr) return {};
  const Checker check{context, set, arena, "$apply"};
  for (const auto& step : *steps) {
    Result<void> checked;
    if (const auto* computed = std::get_if<ComputeTransform>(&step.body)) {
      checked = check.items(computed->items);
    } else if (const auto* filter = std::get_if<FilterTransform>(&step.body)) {
      checked = check.expression(filter->predicate, "a filter");
    } else if (const auto* grouped = std::get_if<Grouping>(&step.body)) {
      for (const auto& property : grouped->properties) {
        if (checked) checked = check.grouping(property);
      }
      for (const auto& rollup : grouped->rollups) {
        for (const auto& property : rollup.properties) {
          if (checked) checked = check.grouping(property);
        }
      }
      if (checked) checked = check.aggregates(grouped->aggregates);
    } else if (const auto* aggregated = std::get_if<AggregateTransform>(&step.body)) {
      checked = check.aggregates(aggregated->items);
    } else if (const auto* walk = std::get_if<HierarchyFilter>(&step.body)) {
      checked = check.hierarchy(walk->hierarchy);
      for (const ir::ExprId start : walk->start_filters) {
        if (checked) checked = check.expression(start, "a filter");
      }
    } else if (const auto* traverse = std::get_if<Traverse>(&step.body)) {
      checked = check.hierarchy(traverse->hierarchy);
      if (checked && traverse->sort) checked = check.order(limits, *apply, *traverse->sort);
    } else if (const auto* ordered = std::get_if<OrderByTransform>(&step.body)) {
      checked = check.order(limits, *apply, ordered->argument);
    }
    if (!checked) return checked;
  }
  return {};
}

}  // namespace vorel::odata
