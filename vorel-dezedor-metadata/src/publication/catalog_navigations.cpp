#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include <vorel/platform/json.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "publication/catalog_join_steps.hpp"

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using KeyPairs = std::vector<std::pair<std::string_view, std::string_view>>;

std::string_view after_last_dot(std::string_view text) {
  const auto dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

/// Reads an optional sign and digits only, within 64 bits.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty() || text == "-") return std::nullopt;
  return value;
}

bool is_integer_kind(EdmKind kind) {
  return kind == EdmKind::byte || kind == EdmKind::sbyte || kind == EdmKind::int16 || kind == EdmKind::int32 ||
         kind == EdmKind::int64;
}

enum class RootOutcome : std::uint8_t { none, value, refused };

struct RootValue {
  RootOutcome outcome = RootOutcome::none;
  std::optional<ir::Value> value;
};

RootValue read_root_value(const platform::Json& json, const catalog::EdmType& parent_type) {
  if (json.is_null()) return {};
  if (parent_type.kind == EdmKind::string && json.is_string()) {
    return {RootOutcome::value, ir::Value::string(*json.if_string())};
  }
  if (is_integer_kind(parent_type.kind)) {
    std::optional<std::int64_t> number;
    if (json.is_number()) number = signed_integer(json.number_text());
    if (const auto* text = json.if_string()) number = signed_integer(platform::trim_unicode_space(*text));
    if (number) return {RootOutcome::value, ir::Value::int64(*number)};
  }
  return {RootOutcome::refused, std::nullopt};
}

const CsdlProperty* csdl_property(const CsdlEntityType& type, std::string_view name) {
  for (const auto& property : type.properties) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

}  // namespace

void add_navigations(catalog::EntitySet& set, const CsdlEntityType& type,
                     const std::map<std::string, const CsdlEntityType*, std::less<>>& types,
                     const std::set<std::string, std::less<>>& readable, std::string_view namespace_prefix,
                     DiagnosticList& diagnostics) {
  for (const auto& navigation : type.navigation_properties) {
    const std::string_view target = std::string_view(navigation.type).starts_with(namespace_prefix)
                                        ? std::string_view(navigation.type).substr(namespace_prefix.size())
                                        : std::string_view(navigation.type);
    KeyPairs pairs;
    if (navigation.collection) {
      if (!navigation.partner) continue;
      const auto target_type = types.find(target);
      if (target_type == types.end()) continue;
      const CsdlNavigationProperty* partner = nullptr;
      for (const auto& candidate : target_type->second->navigation_properties) {
        if (candidate.name == *navigation.partner) {
          partner = &candidate;
          break;
        }
      }
      if (partner == nullptr || partner->referential_constraints.empty()) continue;
      for (const auto& constraint : partner->referential_constraints) {
        pairs.emplace_back(constraint.referenced_property, constraint.property);
      }
    } else {
      if (navigation.key_pairs.empty()) continue;
      for (const auto& pair : navigation.key_pairs) pairs.emplace_back(pair.field, pair.target_field);
    }

    const auto unreadable = std::ranges::find_if(pairs, [&](const auto& pair) { return !readable.contains(pair.first); });
    if (unreadable != pairs.end()) {
      const std::string_view set_name = set.name.view();
      push_model_diagnostic(
          diagnostics, set_name, unreadable->first, ModelDiagnosticKind::navigation_key,
          fmt::format("`{}`: the navigation `{}` is dropped: its key `{}` is not a property of `{}` the service can read",
                      set_name, navigation.name, unreadable->first, set_name));
      continue;
    }
    set = std::move(set).with_navigation(navigation.name, target, pairs, navigation.collection);
  }
}

void add_hierarchies(catalog::EntitySet& set, const CsdlEntityType& type, DiagnosticList& diagnostics) {
  std::vector<const CsdlNavigationProperty*> links;
  for (const auto& navigation : type.navigation_properties) {
    if (navigation.collection || after_last_dot(navigation.type) != type.name ||
        navigation.referential_constraints.size() != 1) {
      continue;
    }
    const auto* added = catalog::find_navigation_by_name(set.navigations, navigation.name);
    if (added != nullptr && !added->many) links.push_back(&navigation);
  }

  std::vector<catalog::CatalogHierarchy> hierarchies;
  for (const auto* link : links) {
    const auto& constraint = link->referential_constraints.front();
    const auto* parent_key = catalog::find_property_by_name(set.properties, constraint.property);
    const auto* key = catalog::find_property_by_name(set.properties, constraint.referenced_property);
    if (key == nullptr || parent_key == nullptr || !(key->type == parent_key->type)) continue;

    std::optional<ir::Value> root_value;
    if (constraint.property != constraint.referenced_property) {
      const auto* declared = csdl_property(type, constraint.property);
      const CsdlAnnotation* annotation = nullptr;
      if (declared != nullptr) {
        for (const auto& candidate : declared->annotations) {
          if (candidate.term == "VorelData.RootValue") {
            annotation = &candidate;
            break;
          }
        }
      }
      if (annotation != nullptr && annotation->value.kind == AnnotationValue::Kind::json) {
        auto read = read_root_value(annotation->value.json, parent_key->type);
        if (read.outcome == RootOutcome::refused) {
          push_model_diagnostic(diagnostics, set.name.view(), constraint.property,
                                ModelDiagnosticKind::hierarchy_root_value,
                                fmt::format("`rootValue` {} is not a {} value; `{}` is not published as a hierarchy",
                                            platform::to_json_text(annotation->value.json),
                                            parent_key->type.edm_name(), link->name));
          continue;
        }
        root_value = std::move(read.value);
      }
    }

    std::string name;
    if (links.size() == 1) {
      name = fmt::format("{}Tree", set.name.view());
    } else {
      std::string navigation = link->name;
      if (!navigation.empty() && navigation[0] >= 'a' && navigation[0] <= 'z') navigation[0] = char(navigation[0] - 'a' + 'A');
      name = fmt::format("{}{}Tree", set.name.view(), navigation);
    }
    hierarchies.push_back(catalog::CatalogHierarchy{ir::SharedText(name), std::move(root_value),
                                                    ir::SharedText(constraint.referenced_property),
                                                    ir::SharedText(constraint.property), ir::SharedText(link->name)});
  }
  set.hierarchies = std::move(hierarchies);
}

}  // namespace vorel::metadata
