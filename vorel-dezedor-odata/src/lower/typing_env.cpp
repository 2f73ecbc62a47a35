// What the names of a predicate over an entity set mean to typing.
#include <algorithm>

#include "lower/predicate.hpp"

namespace vorel::odata::lower {

std::optional<ir::TypedField> SetTypingEnv::field_type(std::optional<std::string_view> struct_name,
                                                       std::string_view field) {
  if (struct_name) return std::nullopt;
  const auto* property = catalog::find_property_by_name(set_.properties, field);
  if (property == nullptr) return std::nullopt;
  auto scalar = property->type.scalar_type();
  ir::IrType type = property->list_valued ? ir::IrType::collection_of(std::move(scalar)) : ir::IrType::of(std::move(scalar));
  return ir::TypedField{std::move(type), property->nullable};
}

std::optional<ir::TypedField> SetTypingEnv::subplan_column(ir::PlanId plan) {
  if (std::find(subqueries_.begin(), subqueries_.end(), plan) == subqueries_.end()) return std::nullopt;
  return ir::TypedField{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), false};
}

std::optional<ir::Collation> SetTypingEnv::field_collation(std::optional<std::string_view> struct_name,
                                                           std::string_view field) {
  if (struct_name) return std::nullopt;
  for (const auto& entry : set_.collation_overrides) {
    if (entry.property == field) {
      return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = ir::SharedText(entry.collation.view())},
                           .case_mode = ir::CaseMode::sensitive};
    }
  }
  return std::nullopt;
}

}  // namespace vorel::odata::lower
