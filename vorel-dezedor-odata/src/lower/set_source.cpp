#include "lower/set_source.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/set_access_policy.hpp>

#include <vorel/ir/decimal.hpp>

#include "lower/lower_errors.hpp"

namespace vorel::odata::lower {

namespace {

using catalog::EdmKind;

std::optional<ir::Value> zero_value(const catalog::EdmType& type) {
  switch (type.kind) {
    case EdmKind::string: return ir::Value::string(std::string_view());
    case EdmKind::boolean: return ir::Value::boolean(false);
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64: return ir::Value::int64(0);
    case EdmKind::single:
    case EdmKind::double_: return ir::Value::double_(0.0);
    case EdmKind::decimal: return ir::Value::decimal(ir::Decimal{});
    case EdmKind::date: return ir::Value(ir::Value::Storage(ir::Date{}));
    case EdmKind::time_of_day: return ir::Value(ir::Value::Storage(ir::TimeOfDay{}));
    case EdmKind::date_time_offset: return ir::Value(ir::Value::Storage(ir::DateTimeOffset{}));
    case EdmKind::encoded:
      if (type.codec && type.codec->stored() == catalog::StoredType::uint128) return ir::Value::uint128(0);
      return ir::Value::int64(0);
    case EdmKind::duration:
    case EdmKind::guid:
    case EdmKind::binary: return std::nullopt;
  }
  return std::nullopt;
}

// The expression of one union property in one member's projection.
Result<ir::ExprId> union_column(LoweringContext& context, const catalog::CatalogProperty& property,
                                const catalog::UnionMember& member, const catalog::EntitySet& member_set) {
  const catalog::UnionColumn* mapping = nullptr;
  for (const auto& column : member.columns) {
    if (column.property == property.name.view()) {
      mapping = &column;
      break;
    }
  }
  if (mapping == nullptr || !mapping->member_column) return typed_null(context, property.type);
  const ir::SharedText& name = *mapping->member_column;
  const auto* own = catalog::find_property_by_name(member_set.properties, name.view());
  auto& arena = context.plan.exprs();
  if (!(property.nullable && own != nullptr && !own->nullable)) return add_column_ref(arena, name);
  // The union admits null where the member's column does not: spell the null out so that every
  // member's projection agrees on nullability.
  auto tested = add_column_ref(arena, name);
  if (!tested) return tested;
  VOREL_LOWER_EXPR(is_null, arena.add(ir::IsNullExpr{*tested}));
  auto null_value = typed_null(context, property.type);
  if (!null_value) return null_value;
  VOREL_LOWER_EXPR(otherwise, arena.add(ir::LiteralExpr{ir::Value::boolean(true)}));
  auto value = add_column_ref(arena, name);
  if (!value) return value;
  VOREL_LOWER_EXPR(wrapped, arena.add(ir::CaseExpr{{ir::CaseArm{is_null, *null_value}, ir::CaseArm{otherwise, *value}}}));
  return wrapped;
}

const catalog::CatalogProperty* find_in(std::span<const catalog::CatalogProperty> properties, std::string_view name) {
  for (const auto& property : properties) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

// Whether a policy limits which rows a caller reads: read conditions and owner rules. Read grants
// and field roles are checked by the read executor against the caller.
bool restricts_rows(const catalog::AccessPolicy& policy) {
  const auto* rules = dynamic_cast<const catalog::SetAccessPolicy*>(&policy);
  if (rules == nullptr) return true;
  if (!rules->owner_rules.empty()) return true;
  return std::any_of(rules->requirements.begin(), rules->requirements.end(),
                     [](const auto& requirement) { return requirement.first == catalog::AccessOperation::read; });
}

}  // namespace

Result<void> check_rows_unrestricted(const LoweringContext& context, const catalog::EntitySet& set) {
  const auto policy = context.catalog.access_policy_of(set.name.view());
  if (!policy || !restricts_rows(*policy)) return {};
  // Row conditions and owner fields are plan rewrites this server does not make yet; serving the
  // set without them would show rows the caller may not see.
  return std::unexpected(
      ODataError(403, "Forbidden",
                 fmt::format("the rows of `{}` are governed by row-level access conditions, which are not enforced by "
                             "this server yet, so they cannot be read",
                             set.name.view()))
          .with_target(std::string(set.name.view())));
}

Result<void> check_correlatable(const catalog::EntitySet& set) {
  if (!set.union_members) return {};
  return std::unexpected(
      not_implemented(fmt::format("`{}` is a union of other sets, so it cannot be read through a navigation",
                                  set.name.view()))
          .with_target(std::string(set.name.view())));
}

Result<ir::ExprId> add_column_ref(ir::ExprArena& arena, ir::SharedText name) {
  return add_path_ref(arena, {std::move(name)});
}

Result<ir::ExprId> add_path_ref(ir::ExprArena& arena, std::vector<ir::SharedText> path) {
  VOREL_LOWER_EXPR(id, arena.add(ir::FieldExpr{ir::FieldRef{std::nullopt, std::move(path)}}));
  return id;
}

Result<ir::ExprId> typed_null(LoweringContext& context, const catalog::EdmType& type) {
  auto zero = zero_value(type);
  if (!zero) {
    return std::unexpected(
        not_implemented(fmt::format("a union cannot carry a property of type {}", type.edm_name())));
  }
  auto& arena = context.plan.exprs();
  VOREL_LOWER_EXPR(never, arena.add(ir::LiteralExpr{ir::Value::boolean(false)}));
  VOREL_LOWER_EXPR(value, arena.add(ir::LiteralExpr{std::move(*zero)}));
  VOREL_LOWER_EXPR(id, arena.add(ir::CaseExpr{{ir::CaseArm{never, value}}}));
  return id;
}

Result<ir::PlanId> lower_set_source(LoweringContext& context, const catalog::EntitySet& set) {
  if (auto allowed = check_rows_unrestricted(context, set); !allowed) return std::unexpected(std::move(allowed.error()));
  if (!set.union_members) {
    VOREL_LOWER_PLAN(scan, context.plan.add(ir::ScanNode{ir::SourceRef{set.name, set.database}}));
    return scan;
  }
  std::vector<ir::PlanId> inputs;
  for (const auto& member : *set.union_members) {
    const auto& member_set = set_in_slot(context, member.slot);
    if (auto allowed = check_rows_unrestricted(context, member_set); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    VOREL_LOWER_PLAN(scan, context.plan.add(ir::ScanNode{ir::SourceRef{member_set.name, member_set.database}}));
    std::vector<ir::NamedExpr> columns;
    for (const auto& property : set.properties) {
      auto expr = union_column(context, property, member, member_set);
      if (!expr) return std::unexpected(std::move(expr.error()));
      columns.push_back({property.name, *expr});
    }
    VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(columns), scan}));
    inputs.push_back(project);
  }
  VOREL_LOWER_PLAN(all, context.plan.add(ir::UnionNode{std::move(inputs)}));
  return all;
}

Result<std::vector<ir::KeyPair>> navigation_key_pairs(const LoweringContext& context, const catalog::EntitySet& source,
                                                     const catalog::CatalogNavigation& navigation,
                                                     std::span<const catalog::CatalogProperty> target, bool reversed) {
  std::vector<ir::KeyPair> pairs;
  for (const auto& pair : navigation.key_pairs) {
    const auto* from = catalog::find_property_by_name(source.properties, pair.first.view());
    const auto* to = find_in(target, pair.second.view());
    if (from == nullptr || to == nullptr) {
      return std::unexpected(
          lowering_fault(fmt::format("navigation `{}` constrains an unknown property", navigation.name.view())));
    }
    if (!(from->type == to->type)) {
      return std::unexpected(
          not_implemented(fmt::format("the navigation property `{}` relates properties of different types",
                                      navigation.name.view()))
              .with_target(std::string(navigation.name.view())));
    }
    auto collation = source.property_collation(pair.first.view(), context.default_collation());
    if (reversed) {
      pairs.push_back(ir::KeyPair{pair.second, pair.first, std::move(collation)});
    } else {
      pairs.push_back(ir::KeyPair{pair.first, pair.second, std::move(collation)});
    }
  }
  return pairs;
}

Result<std::vector<ir::KeyPair>> link_key_pairs(const LoweringContext& context, const catalog::EntitySet& first,
                                               std::span<const catalog::CatalogProperty> second,
                                               std::span<const catalog::NamePair> pairs, bool reversed) {
  std::vector<ir::KeyPair> keys;
  for (const auto& pair : pairs) {
    const auto* from = catalog::find_property_by_name(first.properties, pair.first.view());
    const auto* to = find_in(second, pair.second.view());
    if (from == nullptr || to == nullptr) {
      return std::unexpected(lowering_fault("a link navigation names an unknown property"));
    }
    if (!(from->type == to->type)) {
      return std::unexpected(not_implemented("a link navigation relates properties of different types"));
    }
    auto collation = first.property_collation(pair.first.view(), context.default_collation());
    if (reversed) {
      keys.push_back(ir::KeyPair{pair.second, pair.first, std::move(collation)});
    } else {
      keys.push_back(ir::KeyPair{pair.first, pair.second, std::move(collation)});
    }
  }
  return keys;
}

}  // namespace vorel::odata::lower
