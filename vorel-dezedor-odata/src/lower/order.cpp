#include "lower/order.hpp"

#include <fmt/format.h>

#include <vorel/odata_query/parse.hpp>

#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

ODataError orderby_error(std::string message) {
  return invalid_query(std::move(message)).with_target("$orderby").with_option("$orderby");
}

// The one column of the current row a key reads, if it reads exactly one.
std::optional<std::string_view> plain_column(const ir::ExprArena& arena, ir::ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  return field->field.path.front().view();
}

ir::SortKey make_key(std::optional<ir::Collation> collation, ir::ExprId expr, bool descending) {
  return ir::SortKey{std::move(collation), expr, descending ? ir::SortDirection::desc : ir::SortDirection::asc,
                     descending ? ir::NullsOrder::last : ir::NullsOrder::first};
}

}  // namespace

Result<std::vector<ir::SortKey>> lower_orderby_text(LoweringContext& context, const catalog::EntitySet& set,
                                                    std::optional<std::string_view> text) {
  std::vector<ir::SortKey> keys;
  if (!text) return keys;
  const auto limits = new_parse_context(context, *text);
  auto parsed = odata_query::parse_query_option(context.plan.exprs(), *text, limits, odata_query::QueryOptionKind::order_by);
  if (!parsed) return std::unexpected(map_parse_error("$orderby", parsed.error()));
  const auto* items = std::get_if<std::vector<odata_query::OrderItem>>(&*parsed);
  if (items == nullptr) return std::unexpected(lowering_fault("$orderby parsed into something other than a list"));
  const std::uint32_t limit = context.limits().max_orderby_items;
  if (items->size() > limit) {
    return std::unexpected(ODataError(400, "QueryTooExpensive",
                                      fmt::format("$orderby has {} items; the service allows {}", items->size(), limit))
                               .with_target("$orderby"));
  }
  for (const auto& item : *items) {
    if (auto done = lower_lambdas(context, set, item.expr, *text, "$orderby"); !done) {
      return std::unexpected(std::move(done.error()));
    }
    auto view = lower_navigation_paths(context, set, item.expr, "$orderby");
    if (!view) return std::unexpected(std::move(view.error()));
    const catalog::EntitySet& described =
        std::holds_alternative<Unchanged>(*view) ? set : std::get<catalog::EntitySet>(*view);
    if (auto done = lower_collations(context, described, item.expr); !done) return std::unexpected(std::move(done.error()));
    if (auto done = lower_encoded_keys(context, described.properties, item.expr); !done) {
      return std::unexpected(std::move(done.error()));
    }
    for (const auto& reference : property_references(context, set, item.expr)) {
      if (catalog::find_arc_str(reference.set->non_sortable_properties, reference.name)) {
        return std::unexpected(orderby_error("$orderby uses a property that cannot be sorted "
                                             "(Capabilities.SortRestrictions), directly or through a calculated alias"));
      }
    }
    auto types = type_expression(context, described, item.expr, false, *text, "$orderby");
    if (!types) return std::unexpected(std::move(types.error()));
    const auto& type = types->types.get(item.expr);
    if (!type || type->kind != ir::IrType::Kind::scalar) {
      return std::unexpected(orderby_error(fmt::format("$orderby: cannot sort by a value of type {}",
                                                       type ? type->text() : std::string("null"))));
    }
    std::optional<ir::Collation> collation;
    if (type->scalar.kind == ir::ScalarKind::binary) {
      return std::unexpected(orderby_error("$orderby: binary values cannot be sorted"));
    }
    if (type->scalar.kind == ir::ScalarKind::string) {
      collation = types->collations.get(item.expr);
      if (!collation) collation = context.default_collation();
    }
    keys.push_back(make_key(std::move(collation), item.expr, item.descending));
  }
  return keys;
}

Result<void> append_key_tiebreak(LoweringContext& context, const catalog::EntitySet& set,
                                 std::vector<ir::SortKey>& keys) {
  auto& arena = context.plan.exprs();
  for (const auto& key : set.keys) {
    bool named = false;
    for (const auto& existing : keys) named = named || plain_column(arena, existing.expr) == key.view();
    if (named) continue;
    auto ref = add_column_ref(arena, key);
    if (!ref) return std::unexpected(std::move(ref.error()));
    keys.push_back(make_key(set.property_collation(key.view(), context.default_collation()), *ref, false));
  }
  return {};
}

Result<std::vector<ir::SortKey>> traverse_order(LoweringContext& context, const catalog::EntitySet& set) {
  auto rank = add_column_ref(context.plan.exprs(), ir::SharedText("$rank"));
  if (!rank) return std::unexpected(std::move(rank.error()));
  std::vector<ir::SortKey> keys{make_key(std::nullopt, *rank, false)};
  if (auto done = append_key_tiebreak(context, set, keys); !done) return std::unexpected(std::move(done.error()));
  return keys;
}

Result<std::vector<ir::SortKey>> read_order(LoweringContext& context, const catalog::EntitySet& set,
                                            std::optional<std::string_view> text) {
  auto keys = lower_orderby_text(context, set, text);
  if (!keys) return keys;
  if (set.keyset_ordering) {
    const auto& column = *set.keyset_ordering;
    if (keys->empty()) {
      auto ref = add_column_ref(context.plan.exprs(), column);
      if (!ref) return std::unexpected(std::move(ref.error()));
      return std::vector<ir::SortKey>{make_key(std::nullopt, *ref, false)};
    }
    if (keys->size() == 1 && plain_column(context.plan.exprs(), keys->front().expr) == column.view()) return keys;
    return std::unexpected(invalid_query(fmt::format("this set supports ordering only by `{}`", column.view())));
  }
  if (auto done = append_key_tiebreak(context, set, *keys); !done) return std::unexpected(std::move(done.error()));
  return keys;
}

}  // namespace vorel::odata::lower
