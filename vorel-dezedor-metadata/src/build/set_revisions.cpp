#include "build/set_revisions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <vorel/catalog/property_value.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/capability_switch.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/etag_setting.hpp>

#include "build/link_tables.hpp"
#include "build/schema_stages.hpp"

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EntitySet;
using catalog::ServiceCatalog;
using platform::Json;

// The set names in catalog order; a revision walks this list, so a set it moves is not seen twice.
std::vector<std::string> set_names(const ServiceCatalog& catalog) {
  std::vector<std::string> names;
  for (const EntitySet& set : catalog.sets()) names.emplace_back(set.name.view());
  return names;
}

const Json* merged_definition(const BuildContext& context, std::string_view name) {
  const auto found = context.merged_definitions.find(name);
  return found == context.merged_definitions.end() ? nullptr : &found->second;
}

void replace(ServiceCatalog& catalog, EntitySet set) { catalog = std::move(catalog).with_set(std::move(set)); }

bool has_name(const std::vector<ir::SharedText>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const ir::SharedText& n) { return n == name; });
}

void revise_etag(BuildContext& context, ServiceCatalog& catalog) {
  for (const std::string& name : set_names(catalog)) {
    if (context.settings.etag_opt_out.contains(name)) continue;
    const Json* definition = merged_definition(context, name);
    const EntitySet* found = catalog::find_entity_set_by_name(catalog.sets(), name);
    if (definition == nullptr || found == nullptr) continue;
    const auto setting = parse_etag_setting(*definition);
    if (!setting) {
      push_model_diagnostic(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::not_enforced,
                            fmt::format("{}; the set keeps the ETag its backend gives it", setting.error()));
      continue;
    }
    EntitySet set = *found;
    switch (setting->kind) {
      case EtagSetting::Kind::columns: {
        const auto missing = std::find_if(setting->columns.begin(), setting->columns.end(), [&](const ir::SharedText& c) {
          return catalog::find_property_by_name(set.properties, c.view()) == nullptr;
        });
        if (missing != setting->columns.end()) {
          push_model_diagnostic_copy(context.diagnostics, name, missing->view(), ModelDiagnosticKind::not_enforced,
                                     "etag names a property the set does not have; the set keeps the ETag its "
                                     "backend gives it");
          continue;
        }
        set.etag = {.kind = catalog::EtagMode::Kind::columns, .columns = setting->columns};
        break;
      }
      case EtagSetting::Kind::native:
        set.etag = {.kind = catalog::EtagMode::Kind::native};
        break;
      case EtagSetting::Kind::sql:
        set.etag = {.kind = catalog::EtagMode::Kind::sql, .expression = ir::SharedText(setting->sql)};
        break;
      case EtagSetting::Kind::unset:
      case EtagSetting::Kind::none:
        continue;
    }
    replace(catalog, std::move(set));
  }
}

void revise_restrictions(BuildContext& context, ServiceCatalog& catalog) {
  constexpr std::array<std::pair<std::string_view, catalog::WriteKind>, 3> write_flags = {{
      {"insertable", catalog::WriteKind::insert},
      {"updatable", catalog::WriteKind::update},
      {"deletable", catalog::WriteKind::remove},
  }};
  constexpr std::array<std::pair<std::string_view, catalog::QueryOptionKind>, 7> option_flags = {{
      {"filterable", catalog::QueryOptionKind::filter},
      {"sortable", catalog::QueryOptionKind::orderby},
      {"countable", catalog::QueryOptionKind::count},
      {"skippable", catalog::QueryOptionKind::skip},
      {"expandable", catalog::QueryOptionKind::expand},
      {"searchable", catalog::QueryOptionKind::search},
      {"selectSupport", catalog::QueryOptionKind::select},
  }};
  for (const std::string& name : set_names(catalog)) {
    catalog::SetRestrictions restrictions;
    if (const auto configured = context.settings.set_restrictions.find(name);
        configured != context.settings.set_restrictions.end()) {
      restrictions = configured->second;
    }
    if (const Json* definition = merged_definition(context, name)) {
      for (const auto& [key, kind] : write_flags) {
        if (!set_capability_switch_off(*definition, name, key, context.diagnostics)) continue;
        std::erase_if(restrictions.refused_writes, [&](const catalog::WriteRefusal& r) { return r.kind == kind; });
        restrictions.refused_writes.push_back(
            {kind, fmt::format("`{}` does not take this write: the DataSource declares {}: false", name, key)});
      }
      for (const auto& [key, option] : option_flags) {
        if (!set_capability_switch_off(*definition, name, key, context.diagnostics)) continue;
        auto& disabled = restrictions.refused_options;
        if (std::find(disabled.begin(), disabled.end(), option) == disabled.end()) disabled.push_back(option);
      }
    }
    const EntitySet* found = catalog::find_entity_set_by_name(catalog.sets(), name);
    if (found == nullptr || (restrictions.refused_writes.empty() && restrictions.refused_options.empty())) continue;
    replace(catalog, EntitySet(*found).with_restrictions(restrictions));
  }
}

void revise_keyset_order(BuildContext& context, ServiceCatalog& catalog) {
  for (const std::string& name : set_names(catalog)) {
    const Json* definition = merged_definition(context, name);
    const Json* order = definition != nullptr ? definition->find("keysetOrder") : nullptr;
    if (order == nullptr) continue;
    const std::string* text = order->if_string();
    const std::string_view trimmed = text != nullptr ? trim_white_space(*text) : std::string_view();
    if (trimmed.empty()) {
      push_model_diagnostic(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::not_enforced,
                            fmt::format("keysetOrder must name a property, not {}; the set does not page by cursor",
                                        platform::to_json_text(*order)));
      continue;
    }
    if (const EntitySet* found = catalog::find_entity_set_by_name(catalog.sets(), name)) {
      EntitySet set = *found;
      set.keyset_ordering = ir::SharedText(trimmed);
      replace(catalog, std::move(set));
    }
  }
}

bool is_integer_kind(EdmKind kind) {
  return kind == EdmKind::byte || kind == EdmKind::sbyte || kind == EdmKind::int16 || kind == EdmKind::int32 ||
         kind == EdmKind::int64;
}

// Reads a default written as text the way its property's type expects, before the typed conversion.
[[nodiscard]] std::expected<Json, std::string> normalised_default(const catalog::EdmType& type, const Json& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) return value;
  const std::string_view trimmed = trim_white_space(*text);
  constexpr std::string_view not_of_type = "not a value of the property's type";
  if (type.kind == EdmKind::boolean) {
    if (trimmed == "true") return Json(true);
    if (trimmed == "false") return Json(false);
    return std::unexpected(std::string(not_of_type));
  }
  if (is_integer_kind(type.kind)) {
    std::string_view digits = trimmed;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    std::int64_t number = 0;
    const std::string_view parsed = trimmed.starts_with('+') ? trimmed.substr(1) : trimmed;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), number);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        error != std::errc() || end != parsed.data() + parsed.size()) {
      return std::unexpected(std::string(not_of_type));
    }
    return Json(number);
  }
  if (type.kind == EdmKind::single || type.kind == EdmKind::double_) {
    // A number may carry one sign, "+" as well as "-"; the parser below only knows "-".
    std::string_view unsigned_text = trimmed;
    if (unsigned_text.starts_with('+')) unsigned_text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), number);
    if (!unsigned_text.empty() && !(trimmed.starts_with('+') && unsigned_text.starts_with('-')) &&
        error == std::errc() && end == unsigned_text.data() + unsigned_text.size() && std::isfinite(number)) {
      return Json(number);
    }
  }
  return value;
}

[[nodiscard]] std::expected<ir::Value, std::string> default_value(const EntitySet& set, const catalog::CatalogProperty& property,
                                                    const Json& written) {
  auto normalised = normalised_default(property.type, written);
  if (!normalised) return std::unexpected(std::move(normalised.error()));
  auto value = catalog::property_value_from_json(property.name.view(), property.type, *normalised);
  if (!value) return std::unexpected(std::move(value.error().message));
  const auto facts = std::find_if(set.column_facts.begin(), set.column_facts.end(),
                                  [&](const auto& entry) { return entry.first == property.name.view(); });
  if (facts != set.column_facts.end()) {
    const catalog::TemporalLimits limits{.fractional_digits = facts->second.fractional_digits,
                                         .years = facts->second.years};
    if (auto refusal = catalog::check_property_facets(property.name.view(), property.type, &limits, *value)) {
      return std::unexpected(std::move(*refusal));
    }
  }
  return std::move(*value);
}

void revise_defaults(BuildContext& context, ServiceCatalog& catalog) {
  for (const std::string& name : set_names(catalog)) {
    const Json* definition = merged_definition(context, name);
    const EntitySet* found = catalog::find_entity_set_by_name(catalog.sets(), name);
    const Json* fields = definition != nullptr ? definition->find("fields") : nullptr;
    if (found == nullptr || fields == nullptr || !fields->is_array()) continue;
    EntitySet set = *found;
    bool changed = false;
    for (const Json& field : *fields->if_array()) {
      const std::string* field_name = field.is_object() ? text_member(field, "name") : nullptr;
      const Json* written = field.is_object() ? field.find("defaultValue") : nullptr;
      if (field_name == nullptr || written == nullptr || written->is_null()) continue;
      const catalog::CatalogProperty* property = catalog::find_property_by_name(set.properties, *field_name);
      if (property == nullptr || has_name(set.computed_properties, *field_name) || has_name(set.keys, *field_name)) {
        continue;
      }
      if (std::any_of(set.column_defaults.begin(), set.column_defaults.end(),
                      [&](const auto& entry) { return entry.first == std::string_view(*field_name); })) {
        continue;
      }
      auto value = default_value(set, *property, *written);
      if (!value) {
        push_model_diagnostic(context.diagnostics, name, *field_name, ModelDiagnosticKind::not_enforced,
                              fmt::format("defaultValue {} is not written on create: {}",
                                          platform::to_json_text(*written), value.error()));
        continue;
      }
      set.column_defaults.emplace_back(property->name, std::move(*value));
      changed = true;
    }
    if (changed) replace(catalog, std::move(set));
  }
}

void revise_version_field(BuildContext& context, ServiceCatalog& catalog) {
  for (const std::string& name : set_names(catalog)) {
    const Json* definition = merged_definition(context, name);
    const std::string* written = definition != nullptr ? text_member(*definition, "versionField") : nullptr;
    const std::string_view version = written != nullptr ? trim_white_space(*written) : std::string_view();
    if (version.empty()) continue;
    const EntitySet* found = catalog::find_entity_set_by_name(catalog.sets(), name);
    if (found == nullptr) continue;
    const catalog::CatalogProperty* property = catalog::find_property_by_name(found->properties, version);
    const bool server_set = std::any_of(found->server_set_properties.begin(), found->server_set_properties.end(),
                                        [&](const auto& entry) { return entry.first == version; });
    if (has_name(found->derived_properties, version) || server_set || property == nullptr ||
        (property->type.kind != EdmKind::int32 && property->type.kind != EdmKind::int64) ||
        has_name(found->keys, version)) {
      push_model_diagnostic_copy(context.diagnostics, name, version, ModelDiagnosticKind::not_enforced,
                                 "versionField must name an Int32 or Int64 property that is not the key and not "
                                 "otherwise computed; the set has no version counter");
      continue;
    }
    EntitySet set = *found;
    set.server_set_properties.emplace_back(property->name, catalog::ServerSetKind::version_counter);
    if (!has_name(set.computed_properties, version)) set.computed_properties.push_back(property->name);
    if (!context.settings.etag_opt_out.contains(name)) {
      const auto setting = parse_etag_setting(*definition);
      if (setting && (setting->kind == EtagSetting::Kind::columns || setting->kind == EtagSetting::Kind::native ||
                      setting->kind == EtagSetting::Kind::sql)) {
        push_model_diagnostic_copy(context.diagnostics, name, std::nullopt, ModelDiagnosticKind::not_enforced,
                                   "etag is ignored: versionField is the ETag source");
      }
      set.etag = {.kind = catalog::EtagMode::Kind::columns, .columns = {property->name}};
    }
    replace(catalog, std::move(set));
  }
}

}  // namespace

void revise_catalog_sets(BuildContext& context, ServiceCatalog& catalog) {
  revise_etag(context, catalog);
  revise_restrictions(context, catalog);
  revise_keyset_order(context, catalog);
  revise_defaults(context, catalog);
  revise_version_field(context, catalog);
}

void bring_links_into_catalog(ServiceCatalog& catalog, const std::vector<Link>& links,
                              const std::vector<LinkNavigation>& navigations) {
  for (const Link& link : links) {
    if (const EntitySet* set = catalog::find_entity_set_by_name(catalog.sets(), link.name)) replace(catalog, *set);
  }
  for (const LinkNavigation& navigation : navigations) {
    const EntitySet* source = catalog::find_entity_set_by_name(catalog.sets(), navigation.source);
    if (source == nullptr || catalog::find_entity_set_by_name(catalog.sets(), navigation.target) == nullptr ||
        catalog::find_entity_set_by_name(catalog.sets(), navigation.link_table) == nullptr) {
      continue;
    }
    replace(catalog, EntitySet(*source).with_link_navigation(navigation.name, navigation.target, navigation.link_table,
                                                             {navigation.source_key, navigation.source_column},
                                                             {navigation.target_column, navigation.target_key}));
  }
}

}  // namespace vorel::metadata
