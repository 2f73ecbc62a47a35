#include <vorel/odata/context_checks.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/context.hpp>
#include <vorel/catalog/service_catalog.hpp>

namespace vorel::odata {
namespace {

bool is_context_name(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool is_context_type(const ir::ScalarType& type) {
  using ir::ScalarKind;
  switch (type.kind) {
    case ScalarKind::boolean:
    case ScalarKind::int64:
    case ScalarKind::decimal:
    case ScalarKind::string:
    case ScalarKind::date:
    case ScalarKind::guid:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> check_context_definitions(const catalog::ServiceCatalog& catalog,
                                                     const ContextSettings& context) {
  std::vector<std::string_view> user_properties;
  if (const auto& source = context.user_source) {
    const auto* set = catalog::find_entity_set_by_name(catalog.sets(), source->set);
    if (set == nullptr) return fmt::format("context.user_source: `{}` is not an entity set", source->set);
    if (source->issuer) {
      const auto* issuer = catalog::find_property_by_name(set->properties, *source->issuer);
      if (issuer == nullptr || issuer->type.kind != catalog::EdmKind::string) {
        return fmt::format("context.user_source: issuer property `{}` must be a string", *source->issuer);
      }
    }
    if (catalog::find_property_by_name(set->properties, source->subject) == nullptr) {
      return fmt::format("context.user_source: `{}` has no property `{}`", source->set, source->subject);
    }
    for (const auto& property : set->properties) user_properties.push_back(property.name.view());
  }

  std::vector<std::string_view> accepted;
  for (const auto& declaration : context.values) {
    const std::string& name = declaration.name;
    if (!is_context_name(name)) {
      return fmt::format("context `{}`: a name is lower case letters, digits and `_`, starting with a letter", name);
    }
    if (std::find(accepted.begin(), accepted.end(), name) != accepted.end()) {
      return fmt::format("context `{}` is declared twice", name);
    }
    accepted.push_back(name);
    if (!is_context_type(declaration.type)) {
      return fmt::format("context `{}`: values are String, Int64, Decimal, Boolean, Guid or Date", name);
    }
    if (!declaration.authorise) continue;
    const auto& rule = *declaration.authorise;
    if (catalog::find_entity_set_by_name(catalog.sets(), rule.set) == nullptr) {
      return fmt::format("context `{}`: the authorising set `{}` is not an entity set", name, rule.set);
    }
    const auto references = catalog::collect_context_references(rule.filter);
    for (const auto& referenced : references.context) {
      const bool declared = std::any_of(context.values.begin(), context.values.end(),
                                        [&](const ContextDeclaration& other) { return other.name == referenced; });
      if (!declared) {
        return fmt::format("context `{}`: the authorising rule reads `context.{}`, which is not declared", name,
                           referenced);
      }
    }
    for (const auto& referenced : references.user) {
      if (std::find(user_properties.begin(), user_properties.end(), referenced) == user_properties.end()) {
        return fmt::format("context `{}`: the authorising rule reads `user.{}`, which the user source does not have",
                           name, referenced);
      }
    }
    // TODO: lower the rule's filter against its set once lowering exists, so that a filter that
    // cannot apply refuses the service at build instead of each request.
  }
  return std::nullopt;
}

}  // namespace vorel::odata
