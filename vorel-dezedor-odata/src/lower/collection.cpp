// One collection level: the base read and the options in their fixed order.
#include "lower/collection.hpp"

#include <limits>

#include <fmt/format.h>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/order.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

constexpr std::uint64_t int64_max = std::uint64_t(std::numeric_limits<std::int64_t>::max());

Result<ir::ExprId> int64_literal(LoweringContext& context, std::uint64_t value) {
  VOREL_LOWER_EXPR(id, context.plan.exprs().add(ir::LiteralExpr{ir::Value::int64(std::int64_t(std::min(value, int64_max)))}));
  return id;
}

bool cursor_value_fits(const catalog::CatalogProperty& property, const ir::Value& value) {
  using catalog::EdmKind;
  if (value.is_null()) return property.nullable;
  switch (property.type.kind) {
    case EdmKind::boolean: return value.kind() == ir::ValueKind::boolean;
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64: return value.kind() == ir::ValueKind::int64;
    case EdmKind::encoded:
      if (property.type.codec && property.type.codec->stored() == catalog::StoredType::uint128) {
        return value.kind() == ir::ValueKind::uint128;
      }
      return value.kind() == ir::ValueKind::int64;
    case EdmKind::decimal: return value.kind() == ir::ValueKind::decimal;
    case EdmKind::single:
    case EdmKind::double_: return value.kind() == ir::ValueKind::double_;
    case EdmKind::string: return value.kind() == ir::ValueKind::string;
    case EdmKind::date: return value.kind() == ir::ValueKind::date;
    case EdmKind::time_of_day: return value.kind() == ir::ValueKind::time_of_day;
    case EdmKind::date_time_offset: return value.kind() == ir::ValueKind::date_time_offset;
    case EdmKind::duration: return value.kind() == ir::ValueKind::duration;
    case EdmKind::guid: return value.kind() == ir::ValueKind::guid;
    case EdmKind::binary: return false;
  }
  return false;
}

}  // namespace

ODataError skiptoken_not_valid_error() {
  return invalid_query("$skiptoken is not valid for this request").with_target("$skiptoken");
}

Result<ir::PlanId> lower_page(LoweringContext& context, ir::PlanId input, std::uint64_t offset,
                              std::optional<std::uint64_t> limit) {
  auto skip = int64_literal(context, offset);
  if (!skip) return std::unexpected(std::move(skip.error()));
  std::optional<ir::ExprId> take;
  if (limit) {
    auto id = int64_literal(context, *limit);
    if (!id) return std::unexpected(std::move(id.error()));
    take = *id;
  }
  VOREL_LOWER_PLAN(page, context.plan.add(ir::PageNode{ir::OffsetPaging{*skip, take}, input}));
  return page;
}

std::optional<std::vector<ir::SharedText>> keyset_cursor_columns(const LoweringContext& context,
                                                                const catalog::EntitySet& set,
                                                                const std::vector<ir::SortKey>& keys) {
  std::vector<ir::SharedText> columns;
  for (const auto& key : keys) {
    const auto* field = context.plan.exprs().node(key.expr).get_if<ir::FieldExpr>();
    if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
    const std::string_view name = field->field.path.front().view();
    const auto* property = catalog::find_property_by_name(set.properties, name);
    if (name.starts_with('$') || property == nullptr) return std::nullopt;
    columns.push_back(property->name);
  }
  return columns;
}

Result<ir::PlanId> keyset_page(LoweringContext& context, const catalog::EntitySet& set,
                               const std::vector<ir::SharedText>& columns, const std::vector<ir::Value>& cursor,
                               std::optional<std::uint64_t> limit, ir::PlanId input) {
  if (cursor.size() != columns.size()) return std::unexpected(skiptoken_not_valid_error());
  std::vector<ir::ExprId> after;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto* property = catalog::find_property_by_name(set.properties, columns[i].view());
    if (property == nullptr || !cursor_value_fits(*property, cursor[i])) {
      return std::unexpected(skiptoken_not_valid_error());
    }
    VOREL_LOWER_EXPR(value, context.plan.exprs().add(ir::LiteralExpr{cursor[i]}));
    after.push_back(value);
  }
  auto take = int64_literal(context, limit.value_or(int64_max));
  if (!take) return std::unexpected(std::move(take.error()));
  VOREL_LOWER_PLAN(page, context.plan.add(ir::PageNode{ir::TokenPaging{*take, std::move(after)}, input}));
  return page;
}

Result<ir::PlanId> newest_row_per_key(LoweringContext& context, const catalog::EntitySet& set, ir::PlanId input,
                                      const NewestRowRequest& request) {
  auto& arena = context.plan.exprs();
  std::vector<ir::PartitionKey> partition;
  for (const auto& column : request.partition) {
    auto ref = add_column_ref(arena, column);
    if (!ref) return std::unexpected(std::move(ref.error()));
    partition.push_back({set.property_collation(column.view(), context.default_collation()), *ref});
  }
  auto ordering = add_column_ref(arena, request.ordering);
  if (!ordering) return std::unexpected(std::move(ordering.error()));
  const ir::SharedText numbering("$newest");
  ir::WindowItem row_number{ir::WindowFn{.kind = ir::WindowFn::Kind::row_number}, std::nullopt, numbering};
  VOREL_LOWER_PLAN(window, context.plan.add(ir::WindowNode{
                               std::move(partition),
                               {ir::SortKey{std::nullopt, *ordering, ir::SortDirection::desc, ir::NullsOrder::last}},
                               {std::move(row_number)},
                               input}));
  auto numbered = add_column_ref(arena, numbering);
  if (!numbered) return std::unexpected(std::move(numbered.error()));
  VOREL_LOWER_EXPR(one, arena.add(ir::LiteralExpr{ir::Value::int64(1)}));
  VOREL_LOWER_EXPR(first, arena.add(ir::CompareExpr{ir::CompareOp::eq, *numbered, one, std::nullopt}));
  VOREL_LOWER_PLAN(filter, context.plan.add(ir::FilterNode{window, first}));
  std::vector<ir::NamedExpr> columns;
  for (const auto& property : set.properties) {
    auto ref = add_column_ref(arena, property.name);
    if (!ref) return std::unexpected(std::move(ref.error()));
    columns.push_back({property.name, *ref});
  }
  VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(columns), filter}));
  return project;
}

Result<ir::PlanId> apply_binding_criteria(LoweringContext& context, const catalog::EntitySet& set,
                                          std::optional<std::string_view> criteria, ir::PlanId node) {
  if (!context.first_source) context.first_source = node;
  if (context.path_predicate) {
    const ir::ExprId predicate = *context.path_predicate;
    context.path_predicate.reset();
    VOREL_LOWER_PLAN(filter, context.plan.add(ir::FilterNode{node, predicate}));
    node = filter;
  }
  if (criteria) {
    auto predicate = lower_filter_text(context, set, *criteria, "operation binding criteria", false);
    if (!predicate) {
      return std::unexpected(lowering_fault(fmt::format("the operation binding criteria of `{}` do not apply: {}",
                                                        set.name.view(), predicate.error().message)));
    }
    VOREL_LOWER_PLAN(filter, context.plan.add(ir::FilterNode{node, *predicate}));
    node = filter;
  }
  return node;
}

Result<ScopedNode> lower_compute_and_filter(LoweringContext& context, ScopedNode shaped,
                                            const std::optional<std::string>& compute,
                                            const std::optional<std::string>& filter, bool entity_rows) {
  if (compute) {
    auto computed = lower_compute_option(context, shaped.scope, shaped.node, *compute, entity_rows);
    if (!computed) return std::unexpected(std::move(computed.error()));
    shaped = std::move(*computed);
  }
  if (filter) {
    auto predicate = lower_filter_text(context, shaped.scope, *filter, "$filter", true);
    if (!predicate) return std::unexpected(std::move(predicate.error()));
    VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{shaped.node, *predicate}));
    shaped.node = filtered;
  }
  return shaped;
}

Result<ReadShape> lower_collection_options(LoweringContext& context, const CollectionLevel& level) {
  const catalog::EntitySet& set = *level.set;
  const RequestOptions& options = *level.options;
  const std::optional<std::uint64_t> top = level.paging ? level.paging->top : options.top;
  const std::uint64_t skip = level.paging ? level.paging->skip : options.skip.value_or(0);
  const auto& cursor = options.values;

  auto base = lower_set_source(context, set);
  if (!base) return std::unexpected(std::move(base.error()));
  ir::PlanId node = *base;
  catalog::EntitySet scope = set;  // what the rows are once $apply and $compute shaped them
  bool joins_added = false;
  bool aggregated = false;
  std::optional<std::vector<ir::SharedText>> rollup_columns;
  {
    ScopeGuard guard(context, LoweringScope{.set = set, .source = *base});
    auto filtered = apply_binding_criteria(context, set, level.binding_criteria, node);
    if (!filtered) return std::unexpected(std::move(filtered.error()));
    node = *filtered;
    if (options.apply) {
      if (!options.expand.empty()) {
        return std::unexpected(not_implemented("$expand cannot be combined with $apply").with_target("$apply"));
      }
      auto applied = lower_apply(context, set, node, *options.apply);
      if (!applied) return std::unexpected(std::move(applied.error()));
      node = applied->node;
      scope = std::move(applied->scope);
      aggregated = !context.rows_are_entity_rows;
      context.rows_are_entity_rows = true;
    }
    auto shaped = lower_compute_and_filter(context, {node, std::move(scope)}, options.compute, options.filter, !aggregated);
    if (!shaped) return std::unexpected(std::move(shaped.error()));
    node = shaped->node;
    scope = std::move(shaped->scope);
    if (level.newest_row) {
      auto newest = newest_row_per_key(context, scope, node, *level.newest_row);
      if (!newest) return std::unexpected(std::move(newest.error()));
      node = *newest;
    }
    rollup_columns = std::exchange(context.rollup_columns, std::nullopt);
    if (level.level == 1 && options.count.value_or(false)) {
      VOREL_LOWER_PLAN(count, context.plan.add(ir::CountNode{node, ir::CountMode::exact}));
      node = count;
    }
    const RememberedOrder remembered = std::exchange(context.remembered_order, std::monostate{});
    const bool remembers = !std::holds_alternative<std::monostate>(remembered);
    const bool keyset_wanted =
        level.level == 1 && level.paging && ((level.continuable && context.keyset_backend) || cursor.has_value());
    const bool ordered = options.orderby || remembers || top || skip != 0 || level.continuable || cursor.has_value() ||
                         (rollup_columns && !rollup_columns->empty());
    std::optional<std::vector<ir::SharedText>> keyset_columns;
    if (ordered) {
      Result<std::vector<ir::SortKey>> keys = std::vector<ir::SortKey>{};
      if (options.orderby) {
        keys = read_order(context, scope, std::string_view(*options.orderby));
      } else if (const auto* text = std::get_if<std::string>(&remembered)) {
        keys = read_order(context, scope, std::string_view(*text));
      } else if (std::holds_alternative<TraverseOrderMark>(remembered)) {
        keys = traverse_order(context, scope);
      } else {
        keys = read_order(context, scope, std::nullopt);
      }
      if (!keys) return std::unexpected(std::move(keys.error()));
      if (keyset_wanted && !options.orderby && !remembers && !(rollup_columns && !rollup_columns->empty()) &&
          !scope.keyset_ordering) {
        keyset_columns = keyset_cursor_columns(context, scope, *keys);
      }
      if (!keys->empty()) {
        VOREL_LOWER_PLAN(sort, context.plan.add(ir::SortNode{std::move(*keys), node}));
        node = sort;
      }
    }
    if (cursor && !keyset_columns) return std::unexpected(skiptoken_not_valid_error());
    if (cursor) {
      auto page = keyset_page(context, scope, *keyset_columns, *cursor, top, node);
      if (!page) return std::unexpected(std::move(page.error()));
      node = *page;
    } else if (top || skip != 0) {
      auto page = lower_page(context, node, skip, top);
      if (!page) return std::unexpected(std::move(page.error()));
      node = *page;
    }
    if (keyset_wanted) {
      if (keyset_columns && !keyset_columns->empty()) {
        context.keyset_columns = std::move(keyset_columns);
      } else {
        context.keyset_columns.reset();
      }
    }
    auto joined = join_scope_navigations(context);
    if (!joined) return std::unexpected(std::move(joined.error()));
    joins_added = *joined;
  }
  const bool walked = std::exchange(context.hierarchy_columns, false);
  auto shape = lower_select_expand(context, scope, node, options, level.level, aggregated,
                                   !aggregated && (joins_added || walked));
  if (!shape) return shape;
  shape->rollup_columns = std::move(rollup_columns);
  return shape;
}

}  // namespace vorel::odata::lower
