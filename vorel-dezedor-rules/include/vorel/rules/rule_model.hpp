#pragma once
// The names a rule's condition may use: entity types with their properties and navigations,
// request-context values, the user source; and the read-only questions asked of them.
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::rules {

struct RuleProperty {
  SharedText name;
  ir::ScalarType type;
  bool nullable = false;
};

struct RuleNavigation {
  RelationStep step;  // identifies the navigation within its entity
  SharedText name;
  SharedText target;  // simple name of the entity type reached
  bool many = false;
  friend bool operator==(const RuleNavigation& a, const RuleNavigation& b) {
    return a.step == b.step && a.name == b.name && a.target == b.target && a.many == b.many;
  }
};

struct RuleEntity {
  std::vector<RuleProperty> properties;
  std::vector<RuleNavigation> navigations;
};

/// A property's type as the model records it.
struct PropertyTypeInfo {
  ir::ScalarType type;
  bool nullable = false;
};

/// Where a navigation step leads.
struct NavigationTarget {
  SharedText name;
  SharedText target;
  bool many = false;
};

/// The lookups over a rule model; answers are copies that share their texts.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  [[nodiscard]] virtual bool has_entity(std::string_view entity) const = 0;
  /// Returns the type of the first property of that name; nothing for an unknown entity or property.
  [[nodiscard]] virtual std::optional<PropertyTypeInfo> property_type_of(std::string_view entity,
                                                                         std::string_view property) const = 0;
  /// Returns the navigation of the entity whose step equals `step`.
  [[nodiscard]] virtual std::optional<NavigationTarget> navigation_by_step(std::string_view entity,
                                                                          const RelationStep& step) const = 0;
  /// Returns the entity's navigations in order; empty for an unknown entity.
  [[nodiscard]] virtual std::vector<RuleNavigation> navigations(std::string_view entity) const = 0;
  [[nodiscard]] virtual std::optional<ir::ScalarType> context_value_type(std::string_view name) const = 0;
  [[nodiscard]] virtual std::optional<SharedText> user_source() const = 0;
  /// Returns the first navigation of the entity with that name.
  [[nodiscard]] virtual std::optional<RuleNavigation> navigation_named(std::string_view entity,
                                                                      std::string_view name) const = 0;
};

/// The server-rule model of one service, built once and then only read.
class RuleModel final : public NameResolver {
 public:
  std::optional<SharedText> user_source_name;
  std::map<std::string, RuleEntity, std::less<>> entities;
  std::map<std::string, ir::ScalarType, std::less<>> context_values;

  /// Returns the entity of that name, created empty when the model has none.
  RuleEntity& entity(std::string_view name);
  /// Replaces every property of that name in the entity (created when missing), appended last.
  void add_property(std::string_view entity, RuleProperty property);
  /// Replaces the entity's navigations with an equal step by this one, appended last.
  void add_navigation(std::string_view entity, RelationStep step, SharedText name, SharedText target, bool many);
  /// Inserts or replaces the type of a request-context value.
  void add_context_value(std::string_view name, ir::ScalarType type);
  void set_user_source(std::string_view entity);

  [[nodiscard]] bool has_entity(std::string_view entity) const override;
  [[nodiscard]] std::optional<PropertyTypeInfo> property_type_of(std::string_view entity,
                                                                 std::string_view property) const override;
  [[nodiscard]] std::optional<NavigationTarget> navigation_by_step(std::string_view entity,
                                                                  const RelationStep& step) const override;
  [[nodiscard]] std::vector<RuleNavigation> navigations(std::string_view entity) const override;
  [[nodiscard]] std::optional<ir::ScalarType> context_value_type(std::string_view name) const override;
  [[nodiscard]] std::optional<SharedText> user_source() const override;
  [[nodiscard]] std::optional<RuleNavigation> navigation_named(std::string_view entity,
                                                              std::string_view name) const override;

 private:
  [[nodiscard]] const RuleEntity* find_entity(std::string_view name) const;
  [[nodiscard]] const RuleProperty* find_property(std::string_view entity, std::string_view property) const;

  // Where each property of an entity sits in its `properties`, kept by `add_property` so that
  // adding or finding a property does not scan the entity's properties.
  std::map<std::string, std::unordered_map<std::string, std::size_t>, std::less<>> property_positions_;
};

struct Rule;

/// Returns nothing when the rule's kind may sit on its host, else the refusal ("a {} rule cannot
/// sit on {}", "`{}` has no property `{}`", "an ApplyWhen names no validator term").
[[nodiscard]] std::optional<std::string> check_rule_placement(const Rule& rule, const NameResolver& model);

}  // namespace vorel::rules
