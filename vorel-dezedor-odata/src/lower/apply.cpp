// The $apply pipeline: each transformation in the order written, over the scope the one before
// it left, and the order that paging inside and after the pipeline follows.
#include "lower/apply.hpp"

#include <limits>

#include <fmt/format.h>

#include <vorel/odata/error_builders.hpp>
#include <vorel/odata_query/parse.hpp>

#include "lower/collection.hpp"
#include "lower/lower_errors.hpp"
#include "lower/order.hpp"
#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

std::string_view argument_text(std::string_view text, odata_query::RawRange range) {
  if (range.start > range.end || range.end > text.size()) return {};
  return text.substr(range.start, range.end - range.start);
}

// A count of top or skip: ASCII digits only, at most the largest u64.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = std::uint64_t(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct Pipeline {
  LoweringContext& context;
  const catalog::EntitySet& incoming;
  std::string_view text;
  catalog::EntitySet scope;
  ir::PlanId node{};
  bool aggregated = false;
  RememberedOrder remembered;

  Result<void> sort(std::vector<ir::SortKey> keys) {
    if (keys.empty()) return {};
    VOREL_LOWER_PLAN(sorted, context.plan.add(ir::SortNode{std::move(keys), node}));
    node = sorted;
    return {};
  }

  Result<void> filter(const odata_query::FilterTransform& step) {
    // Whether a set takes $filter is a property of the set read, whatever grouping did since.
    if (auto refused = catalog::refuse_query_option(incoming.refused_options, incoming.name.view(),
                                                    catalog::QueryOptionKind::filter)) {
      return std::unexpected(option_error_to_odata(RequestOptionError{
          .kind = RequestOptionError::Kind::option_refused, .option = 0, .message = std::move(refused->message)}));
    }
    if (auto checked = check_lambda_depth(context, step.predicate, "$apply"); !checked) return checked;
    if (auto checked = check_filter_restrictions(context, scope, step.predicate); !checked) return checked;
    if (auto lowered = lower_predicate(context, scope, step.predicate, text, "$apply"); !lowered) return lowered;
    VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{node, step.predicate}));
    node = filtered;
    return {};
  }

  Result<void> order_by(const odata_query::OrderByTransform& step) {
    const std::string_view argument = argument_text(text, step.argument);
    auto keys = read_order(context, scope, argument);
    if (!keys) return std::unexpected(std::move(keys.error()));
    if (auto done = sort(std::move(*keys)); !done) return done;
    remembered = std::string(argument);
    return {};
  }

  // top and skip page the rows in the remembered order, lowered afresh against the current scope.
  Result<void> page(std::string_view name, odata_query::RawRange range, bool is_top) {
    // The count is read as the client meant it, after percent-decoding.
    const std::string argument =
        percent_decode_utf8(argument_text(text, range)).value_or(std::string(argument_text(text, range)));
    const auto count = parse_count(argument);
    if (!count) {
      return std::unexpected(
          apply_invalid_query(fmt::format("$apply: `{}` takes a non-negative integer, not `{}`", name, argument)));
    }
    Result<std::vector<ir::SortKey>> keys = std::vector<ir::SortKey>{};
    if (std::holds_alternative<std::monostate>(remembered)) {
      keys = read_order(context, scope, std::nullopt);
    } else if (std::holds_alternative<TraverseOrderMark>(remembered)) {
      keys = traverse_order(context, scope);
    } else {
      keys = read_order(context, scope, std::string_view(std::get<std::string>(remembered)));
    }
    if (!keys) return std::unexpected(std::move(keys.error()));
    if (auto done = sort(std::move(*keys)); !done) return done;
    auto paged = is_top ? lower_page(context, node, 0, *count) : lower_page(context, node, *count, std::nullopt);
    if (!paged) return std::unexpected(std::move(paged.error()));
    node = *paged;
    return {};
  }

  Result<void> refuse_after_aggregation() const {
    if (!aggregated) return {};
    return std::unexpected(
        not_implemented_error("$apply: a hierarchy transformation after an aggregation is not supported")
            .with_target("$apply")
            .with_option("$apply"));
  }

  Result<void> step(const odata_query::Transformation& transformation) {
    using namespace odata_query;
    const auto& body = transformation.body;
    if (const auto* compute = std::get_if<ComputeTransform>(&body)) {
      auto lowered = lower_calculations(context, scope, node, text, compute->items, "$apply", !aggregated);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      node = lowered->node;
      scope = std::move(lowered->scope);
      return {};
    }
    if (const auto* predicate = std::get_if<FilterTransform>(&body)) return filter(*predicate);
    if (const auto* grouping = std::get_if<Grouping>(&body)) {
      auto lowered =
          lower_groupby(context, scope, node, text, grouping->properties, grouping->rollups, grouping->aggregates);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      node = lowered->node;
      scope = std::move(lowered->scope);
      aggregated = true;
      remembered = std::monostate{};
      return {};
    }
    if (const auto* aggregate = std::get_if<AggregateTransform>(&body)) {
      auto lowered = lower_groupby(context, scope, node, text, {}, {}, aggregate->items);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      node = lowered->node;
      scope = std::move(lowered->scope);
      aggregated = true;
      remembered = std::monostate{};
      return {};
    }
    if (const auto* walk = std::get_if<HierarchyFilter>(&body)) {
      if (auto refused = refuse_after_aggregation(); !refused) return refused;
      auto lowered = lower_hierarchy_filter(context, incoming, node, text, *walk);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      node = *lowered;
      remembered = std::monostate{};
      return {};
    }
    if (const auto* walk = std::get_if<Traverse>(&body)) {
      if (auto refused = refuse_after_aggregation(); !refused) return refused;
      auto lowered = lower_traverse(context, incoming, scope, node, text, *walk);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      node = *lowered;
      remembered = TraverseOrderMark{};
      return {};
    }
    if (const auto* order = std::get_if<OrderByTransform>(&body)) return order_by(*order);
    if (const auto* top = std::get_if<TopTransform>(&body)) return page("top", top->argument, true);
    const auto& skip = std::get<SkipTransform>(body);
    return page("skip", skip.argument, false);
  }
};

}  // namespace

Result<ScopedNode> lower_apply(LoweringContext& context, const catalog::EntitySet& scope, ir::PlanId input,
                               std::string_view text) {
  const auto limits = new_parse_context(context, text);
  auto parsed =
      odata_query::parse_query_option(context.plan.exprs(), text, limits, odata_query::QueryOptionKind::apply);
  if (!parsed) return std::unexpected(map_parse_error("$apply", parsed.error()));
  const auto* steps = std::get_if<std::vector<odata_query::Transformation>>(&*parsed);
  if (steps == nullptr)
    return std::unexpected(lowering_fault("$apply parsed into something other than transformations"));
  Pipeline pipeline{.context = context, .incoming = scope, .text = text, .scope = scope, .node = input};
  for (const auto& step : *steps) {
    if (auto done = pipeline.step(step); !done) return std::unexpected(std::move(done.error()));
  }
  context.remembered_order = std::move(pipeline.remembered);
  context.rows_are_entity_rows = !pipeline.aggregated;
  return ScopedNode{pipeline.node, std::move(pipeline.scope)};
}

}  // namespace vorel::odata::lower
