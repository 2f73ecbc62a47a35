// The one entry of the lowering for reads: dispatch by the kind of resource path.
#include <fmt/format.h>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/odata_query/percent.hpp>

#include "lower/apply.hpp"
#include "lower/collection.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

constexpr std::uint64_t max_page = std::uint64_t(1) << 40;

const catalog::EntitySet* find_set(const LoweringContext& context, std::string_view name) {
  return catalog::find_entity_set_by_name(context.catalog.sets(), name);
}

ODataError missing_resource(std::string_view name) {
  return not_found(fmt::format("the resource `{}` does not exist", name));
}

// One key property equal to its value, compared under the property's collation.
Result<ir::ExprId> key_equality(LoweringContext& context, const catalog::EntitySet& set, const ir::SharedText& name,
                                ir::ExprId value) {
  if (!catalog::find_property_by_name(set.properties, name.view())) {
    return std::unexpected(lowering_fault(fmt::format("`{}` is not a property of `{}`", name.view(), set.name.view())));
  }
  auto& arena = context.plan.exprs();
  auto field = add_column_ref(arena, name);
  if (!field) return field;
  VOREL_LOWER_EXPR(equal, arena.add(ir::CompareExpr{ir::CompareOp::eq, *field, value,
                                                    set.property_collation(name.view(), context.default_collation())}));
  return equal;
}

// The literal of one key pair, read as the one literal token it is by construction.
Result<ir::ExprId> key_literal(LoweringContext& context, const KeyPair& pair) {
  const std::string raw = odata_query::percent_encode_query_value(pair.literal);
  const auto limits = new_parse_context(context, raw);
  auto parsed = odata_query::parse_query_option(context.plan.exprs(), raw, limits, odata_query::QueryOptionKind::filter);
  if (!parsed) return std::unexpected(map_parse_error("key predicate", parsed.error()));
  const auto* root = std::get_if<ir::ExprId>(&*parsed);
  if (root == nullptr || !context.plan.exprs().node(*root).get_if<ir::LiteralExpr>()) {
    return std::unexpected(
        lowering_fault(fmt::format("the key value of `{}` is not one literal", pair.property.view())));
  }
  return *root;
}

Result<ir::ExprId> conjunction(LoweringContext& context, std::vector<ir::ExprId> items) {
  if (items.empty()) return std::unexpected(lowering_fault("a key without values"));
  if (items.size() == 1) return items.front();
  VOREL_LOWER_EXPR(all, context.plan.exprs().add(ir::AndExpr{std::move(items)}));
  return all;
}

Result<ir::ExprId> lowered_key(LoweringContext& context, const catalog::EntitySet& set,
                               std::vector<ir::ExprId> equalities) {
  auto root = conjunction(context, std::move(equalities));
  if (!root) return root;
  ScopeGuard guard(context, LoweringScope{.set = set});
  if (auto lowered = lower_predicate(context, set, *root, {}, "key predicate"); !lowered) {
    return std::unexpected(std::move(lowered.error()));
  }
  return root;
}

Result<ir::ExprId> key_filter_predicate(LoweringContext& context, const catalog::EntitySet& set, const KeyFilter& key) {
  std::vector<ir::ExprId> equalities;
  for (const auto& pair : key.pairs) {
    auto value = key_literal(context, pair);
    if (!value) return value;
    auto equal = key_equality(context, set, pair.property, *value);
    if (!equal) return equal;
    equalities.push_back(*equal);
  }
  return lowered_key(context, set, std::move(equalities));
}

Result<ir::ExprId> key_values_predicate(LoweringContext& context, const catalog::EntitySet& set,
                                        const std::vector<ir::Value>& values) {
  if (values.size() != set.keys.size()) {
    return std::unexpected(lowering_fault(fmt::format("{} key values for the {} key properties of `{}`", values.size(),
                                                      set.keys.size(), set.name.view())));
  }
  std::vector<ir::ExprId> equalities;
  for (std::size_t i = 0; i < values.size(); ++i) {
    VOREL_LOWER_EXPR(value, context.plan.exprs().add(ir::LiteralExpr{values[i]}));
    auto equal = key_equality(context, set, set.keys[i], value);
    if (!equal) return equal;
    equalities.push_back(*equal);
  }
  return lowered_key(context, set, std::move(equalities));
}

// The whole navigation path as one predicate over its final target set.
Result<ir::ExprId> lower_navigation_path(LoweringContext& context, const NavigationPath& path) {
  const auto* root = find_set(context, path.root);
  if (root == nullptr) return std::unexpected(missing_resource(path.root));
  auto predicate = std::holds_alternative<KeyFilter>(path.origin)
                       ? key_filter_predicate(context, *root, std::get<KeyFilter>(path.origin))
                       : key_values_predicate(context, *root, std::get<std::vector<ir::Value>>(path.origin));
  if (!predicate) return predicate;
  ir::ExprId running = *predicate;
  const catalog::EntitySet* current = root;
  auto& arena = context.plan.exprs();
  for (const auto& step : path.steps) {
    if (auto checked = check_correlatable(*current); !checked) return std::unexpected(std::move(checked.error()));
    auto source = lower_set_source(context, *current);
    if (!source) return std::unexpected(std::move(source.error()));
    VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{*source, running}));
    const auto* navigation = catalog::find_navigation_by_name(current->navigations, step.property.view());
    if (navigation == nullptr) {
      return std::unexpected(lowering_fault(fmt::format("`{}` is not a navigation", step.property.view())));
    }
    const auto& target = set_in_slot(context, navigation->target_slot);
    if (!navigation->link) {
      auto keys = navigation_key_pairs(context, *current, *navigation, target.properties, true);
      if (!keys) return std::unexpected(std::move(keys.error()));
      VOREL_LOWER_EXPR(exists, arena.add(ir::ExistsExpr{ir::SubPlan{filtered, std::move(*keys)}}));
      running = exists;
    } else {
      const auto& link = *navigation->link;
      const auto& table = set_in_slot(context, link.table_slot);
      if (auto checked = check_correlatable(table); !checked) return std::unexpected(std::move(checked.error()));
      auto to_source = link_key_pairs(context, *current, table.properties, link.source_pairs, true);
      if (!to_source) return std::unexpected(std::move(to_source.error()));
      VOREL_LOWER_EXPR(first, arena.add(ir::ExistsExpr{ir::SubPlan{filtered, std::move(*to_source)}}));
      auto table_source = lower_set_source(context, table);
      if (!table_source) return std::unexpected(std::move(table_source.error()));
      VOREL_LOWER_PLAN(links, context.plan.add(ir::FilterNode{*table_source, first}));
      auto to_table = link_key_pairs(context, table, target.properties, link.target_pairs, true);
      if (!to_table) return std::unexpected(std::move(to_table.error()));
      VOREL_LOWER_EXPR(second, arena.add(ir::ExistsExpr{ir::SubPlan{links, std::move(*to_table)}}));
      running = second;
    }
    if (step.key) {
      auto key = key_filter_predicate(context, target, *step.key);
      if (!key) return key;
      VOREL_LOWER_EXPR(both, arena.add(ir::AndExpr{{running, *key}}));
      running = both;
    }
    current = &target;
  }
  return running;
}

// The page size of a collection read: the smallest of the service's, the set's own and the
// client's preference, kept between 1 and 2^40.
std::optional<std::uint64_t> page_size_of(const LoweringContext& context, const catalog::EntitySet& set,
                                          std::optional<std::uint64_t> preferred) {
  std::optional<std::uint64_t> configured = set.page_size;
  if (const auto& service = context.engine.settings().max_page_size) {
    configured = configured ? std::min(*configured, *service) : *service;
  }
  std::optional<std::uint64_t> size;
  if (configured && preferred) {
    size = std::min(*configured, *preferred);
  } else if (configured) {
    size = configured;
  } else {
    size = preferred;
  }
  if (!size) return std::nullopt;
  return std::clamp<std::uint64_t>(*size, 1, max_page);
}

struct Lowering {
  LoweringContext& context;
  const ReadRequest& request;

  LoweredRead hand_out(ReadKind kind, ir::PlanId root) {
    LoweredRead read;
    read.kind = kind;
    read.plan = std::exchange(context.plan, ir::Plan());
    read.root = root;
    read.first_source = context.first_source;
    read.calculation_sets = std::move(context.calculation_sets);
    read.calculation_expressions = std::move(context.calculation_expressions);
    return read;
  }

  Result<LoweredRead> collection(const catalog::EntitySet& set) {
    const RequestOptions& options = *request.options;
    const auto page = page_size_of(context, set, request.client_page_size);
    std::optional<std::uint64_t> fetch = options.top;
    ReadKind kind = ReadKind::page;
    if (page && (!options.top || *options.top > *page)) {
      fetch = *page + 1;
      kind = ReadKind::paged_page;
    }
    auto shape = lower_collection_options(
        context, CollectionLevel{.set = &set,
                                 .options = &options,
                                 .level = 1,
                                 .paging = PagingOverride{fetch, options.skip.value_or(0)},
                                 .continuable = page.has_value(),
                                 .newest_row = request.newest_row ? &*request.newest_row : nullptr,
                                 .binding_criteria = request.binding_criteria
                                                         ? std::optional<std::string_view>(*request.binding_criteria)
                                                         : std::nullopt});
    if (!shape) return std::unexpected(std::move(shape.error()));
    std::vector<std::size_t> positions;
    if (context.keyset_columns) {
      auto found = keyset_column_positions(*shape, *context.keyset_columns);
      if (!found) return std::unexpected(std::move(found.error()));
      positions = std::move(*found);
    }
    const ir::PlanId root = shape->node;
    LoweredRead read = hand_out(kind, root);
    read.shape = std::move(*shape);
    read.page_size = page;
    read.top = options.top;
    read.skip = options.skip.value_or(0);
    read.cursor_positions = std::move(positions);
    read.count = options.count.value_or(false);
    return read;
  }

  Result<LoweredRead> entity(const catalog::EntitySet& set, const KeyFilter* key, bool single_flag) {
    const RequestOptions& options = *request.options;
    auto base = lower_set_source(context, set);
    if (!base) return std::unexpected(std::move(base.error()));
    ir::PlanId node = *base;
    catalog::EntitySet scope = set;
    bool joins_added = false;
    {
      ScopeGuard guard(context, LoweringScope{.set = set, .source = *base});
      auto filtered = apply_binding_criteria(context, set, std::nullopt, node);
      if (!filtered) return std::unexpected(std::move(filtered.error()));
      node = *filtered;
      if (key) {
        auto predicate = key_filter_predicate(context, set, *key);
        if (!predicate) return std::unexpected(std::move(predicate.error()));
        VOREL_LOWER_PLAN(filter, context.plan.add(ir::FilterNode{node, *predicate}));
        node = filter;
      }
      if (options.compute) {
        auto computed = lower_compute_option(context, set, node, *options.compute, true);
        if (!computed) return std::unexpected(std::move(computed.error()));
        node = computed->node;
        scope = std::move(computed->scope);
      }
      auto joined = join_scope_navigations(context);
      if (!joined) return std::unexpected(std::move(joined.error()));
      joins_added = *joined;
    }
    auto shape = lower_select_expand(context, scope, node, options, 1, false, joins_added);
    if (!shape) return std::unexpected(std::move(shape.error()));
    LoweredRead read = hand_out(ReadKind::single, shape->node);
    read.shape = std::move(*shape);
    read.single_entity = single_flag;
    return read;
  }

  Result<LoweredRead> count(const catalog::EntitySet& set) {
    const RequestOptions& options = *request.options;
    auto base = lower_set_source(context, set);
    if (!base) return std::unexpected(std::move(base.error()));
    ir::PlanId node = *base;
    {
      ScopeGuard guard(context, LoweringScope{.set = set, .source = *base});
      auto filtered = apply_binding_criteria(context, set, std::nullopt, node);
      if (!filtered) return std::unexpected(std::move(filtered.error()));
      node = *filtered;
      catalog::EntitySet scope = set;
      bool aggregated = false;
      if (options.apply) {
        auto applied = lower_apply(context, set, node, *options.apply);
        if (!applied) return std::unexpected(std::move(applied.error()));
        node = applied->node;
        scope = std::move(applied->scope);
        aggregated = !context.rows_are_entity_rows;
        context.rows_are_entity_rows = true;
        context.remembered_order = std::monostate{};
        context.rollup_columns.reset();
        context.hierarchy_columns = false;
      }
      auto shaped = lower_compute_and_filter(context, {node, std::move(scope)}, options.compute, options.filter,
                                             !aggregated);
      if (!shaped) return std::unexpected(std::move(shaped.error()));
      node = shaped->node;
      auto joined = join_scope_navigations(context);
      if (!joined) return std::unexpected(std::move(joined.error()));
    }
    VOREL_LOWER_PLAN(counted, context.plan.add(ir::CountNode{node, ir::CountMode::exact}));
    return hand_out(ReadKind::count, counted);
  }

  Result<LoweredRead> dispatch(const ResolvedPath& path) {
    if (const auto* property = std::get_if<PropertyPath>(&path.node)) {
      return wrapped(*property->path, MemberSelector{MemberSelector::Kind::property, property->property, property->value});
    }
    if (const auto* reference = std::get_if<RefPath>(&path.node)) {
      return wrapped(*reference->path, MemberSelector{MemberSelector::Kind::reference, {}, false});
    }
    std::string_view name;
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, NavigationPath>) {
            name = node.target;
          } else if constexpr (requires { node.set; }) {
            name = node.set;
          }
        },
        path.node);
    const auto* set = find_set(context, name);
    if (set == nullptr) return std::unexpected(missing_resource(name));
    if (std::holds_alternative<CollectionPath>(path.node)) return collection(*set);
    if (const auto* entity_path = std::get_if<EntityPath>(&path.node)) return entity(*set, &entity_path->key, false);
    if (std::holds_alternative<CountPath>(path.node)) return count(*set);
    if (const auto* navigation = std::get_if<NavigationPath>(&path.node)) {
      auto predicate = lower_navigation_path(context, *navigation);
      if (!predicate) return std::unexpected(std::move(predicate.error()));
      context.path_predicate = *predicate;
      if (navigation->count) return count(*set);
      if (navigation->single) return entity(*set, nullptr, navigation->via_single_valued);
      return collection(*set);
    }
    if (const auto* operation = std::get_if<OperationPath>(&path.node)) {
      return std::unexpected(
          lowering_fault(fmt::format("the operation `{}` reached the lowering of a read", operation->operation.name)));
    }
    return std::unexpected(lowering_fault("a set-based write reached the lowering of a read"));
  }

  Result<LoweredRead> wrapped(const ResolvedPath& inner, MemberSelector member) {
    auto read = dispatch(inner);
    if (!read) return read;
    if (read->kind == ReadKind::count) return std::unexpected(invalid_request("a count has no property or reference"));
    read->shape.member = std::move(member);
    return read;
  }
};

}  // namespace
}  // namespace vorel::odata::lower

namespace vorel::odata {

Result<LoweredRead> lower_request(const ODataEngine& engine, const ReadRequest& request) {
  lower::LoweringContext context(engine, request.aliases);
  context.secure_projection = request.secure_projection;
  context.keyset_backend = request.keyset_backend;
  lower::Lowering lowering{context, request};
  return lowering.dispatch(*request.path);
}

}  // namespace vorel::odata
