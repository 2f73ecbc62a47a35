#include <vorel/rules/rule_model.hpp>

#include <algorithm>

namespace vorel::rules {

RuleEntity& RuleModel::entity(std::string_view name) {
  auto found = entities.find(name);
  if (found == entities.end()) found = entities.emplace(std::string(name), RuleEntity{}).first;
  return found->second;
}

void RuleModel::add_property(std::string_view entity_name, RuleProperty property) {
  auto& properties = entity(entity_name).properties;
  auto positions = property_positions_.find(entity_name);
  if (positions == property_positions_.end()) positions = property_positions_.try_emplace(std::string(entity_name)).first;
  auto& at = positions->second;
  const std::string name(property.name.view());
  if (const auto existing = at.find(name); existing != at.end()) {
    // A replaced property moves to the end: the ones after it move up by one.
    const std::size_t removed = existing->second;
    properties.erase(properties.begin() + static_cast<std::ptrdiff_t>(removed));
    for (std::size_t i = removed; i < properties.size(); ++i) at[std::string(properties[i].name.view())] = i;
  }
  at[name] = properties.size();
  properties.push_back(std::move(property));
}

const RuleProperty* RuleModel::find_property(std::string_view entity_name, std::string_view property) const {
  const RuleEntity* found = find_entity(entity_name);
  const auto positions = property_positions_.find(entity_name);
  if (found == nullptr || positions == property_positions_.end()) return nullptr;
  const auto at = positions->second.find(std::string(property));
  return at == positions->second.end() ? nullptr : &found->properties[at->second];
}

void RuleModel::add_navigation(std::string_view entity_name, RelationStep step, SharedText name, SharedText target,
                               bool many) {
  auto& navigations = entity(entity_name).navigations;
  std::erase_if(navigations, [&](const RuleNavigation& n) { return n.step == step; });
  navigations.push_back(RuleNavigation{std::move(step), std::move(name), std::move(target), many});
}

void RuleModel::add_context_value(std::string_view name, ir::ScalarType type) {
  context_values.insert_or_assign(std::string(name), std::move(type));
}

void RuleModel::set_user_source(std::string_view entity_name) { user_source_name = SharedText(entity_name); }

const RuleEntity* RuleModel::find_entity(std::string_view name) const {
  const auto found = entities.find(name);
  return found == entities.end() ? nullptr : &found->second;
}

bool RuleModel::has_entity(std::string_view entity_name) const { return find_entity(entity_name) != nullptr; }

std::optional<PropertyTypeInfo> RuleModel::property_type_of(std::string_view entity_name,
                                                            std::string_view property) const {
  const RuleProperty* found = find_property(entity_name, property);
  if (found == nullptr) return std::nullopt;
  return PropertyTypeInfo{found->type, found->nullable};
}

std::optional<NavigationTarget> RuleModel::navigation_by_step(std::string_view entity_name,
                                                             const RelationStep& step) const {
  const auto* found = find_entity(entity_name);
  if (found == nullptr) return std::nullopt;
  for (const auto& navigation : found->navigations) {
    if (navigation.step == step) return NavigationTarget{navigation.name, navigation.target, navigation.many};
  }
  return std::nullopt;
}

std::vector<RuleNavigation> RuleModel::navigations(std::string_view entity_name) const {
  const auto* found = find_entity(entity_name);
  return found == nullptr ? std::vector<RuleNavigation>{} : found->navigations;
}

std::optional<ir::ScalarType> RuleModel::context_value_type(std::string_view name) const {
  const auto found = context_values.find(name);
  if (found == context_values.end()) return std::nullopt;
  return found->second;
}

std::optional<SharedText> RuleModel::user_source() const { return user_source_name; }

std::optional<RuleNavigation> RuleModel::navigation_named(std::string_view entity_name, std::string_view name) const {
  const auto* found = find_entity(entity_name);
  if (found == nullptr) return std::nullopt;
  for (const auto& navigation : found->navigations) {
    if (navigation.name == name) return navigation;
  }
  return std::nullopt;
}

}  // namespace vorel::rules
