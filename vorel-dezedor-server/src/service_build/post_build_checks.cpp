#include "service_build/post_build_checks.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vorel::server::service_build {
namespace {

// Members a list column cannot honour: it is stored as the list itself, so nothing may derive,
// format, size, convert or default it.
constexpr std::array<std::string_view, 9> scalar_only_members = {
    "foreignKey", "includeFrom", "formula", "template", "length", "collation", "encoding", "valueMap", "defaultValue"};

bool published_as_list(const std::vector<catalog::EntitySet>& sets, const std::string& id, const std::string& field) {
  const auto set = std::ranges::find_if(sets, [&](const catalog::EntitySet& s) { return s.name == id; });
  if (set == sets.end()) return false;
  const catalog::CatalogProperty* property = catalog::find_property_by_name(set->properties, field);
  return property && property->list_valued;
}

// A `foreignKey` "D.F" points at F of D; one without a dot points at a field of its own definition.
bool is_foreign_key_target(std::span<const definitions::DataSourceDefinition> definitions, const std::string& id,
                           const std::string& field) {
  for (const definitions::DataSourceDefinition& definition : definitions) {
    for (const definitions::TypedField& typed : definition.fields) {
      const platform::Json* foreign_key = typed.object.find("foreignKey");
      const std::string* text = foreign_key ? foreign_key->if_string() : nullptr;
      if (!text) continue;
      const std::size_t dot = text->find('.');
      const std::string_view target_set = dot == std::string::npos ? std::string_view(definition.id)
                                                                   : std::string_view(*text).substr(0, dot);
      const std::string_view target_field =
          dot == std::string::npos ? std::string_view(*text) : std::string_view(*text).substr(dot + 1);
      if (target_set == id && target_field == field) return true;
    }
  }
  return false;
}

bool owns_rows(const AccessPolicyViews& policies, const std::string& id, const std::string& field) {
  const AccessPolicyView* policy = find_restricting_policy(policies, id);
  return policy && std::ranges::any_of(policy->owners, [&](const PolicyOwner& owner) {
           return owner.property == field || owner.issuer_property == field;
         });
}

bool has_scalar_only_member(const platform::Json& field) {
  return std::ranges::any_of(scalar_only_members, [&](std::string_view member) { return field.find(member) != nullptr; });
}

}  // namespace

std::vector<platform::Json> definition_objects(std::span<const definitions::DataSourceDefinition> definitions) {
  std::vector<platform::Json> objects;
  objects.reserve(definitions.size());
  for (const definitions::DataSourceDefinition& definition : definitions) objects.push_back(definition.object);
  return objects;
}

std::optional<std::string> check_text_lists(std::span<const definitions::DataSourceDefinition> definitions,
                                            const TextListFields& text_lists,
                                            const std::vector<catalog::EntitySet>& sets,
                                            const AccessPolicyViews& policies) {
  for (const definitions::DataSourceDefinition& definition : definitions) {
    for (const definitions::TypedField& field : definition.fields) {
      if (!text_lists.contains({definition.id, field.name})) continue;
      if (!published_as_list(sets, definition.id, field.name) ||
          is_foreign_key_target(definitions, definition.id, field.name) ||
          owns_rows(policies, definition.id, field.name) || has_scalar_only_member(field.object)) {
        return fmt::format(
            "DataSource `{}`, field `{}`: a text list must be a stored, non-key field; use its PostgreSQL column for "
            "the default",
            definition.id, field.name);
      }
    }
  }
  return std::nullopt;
}

std::set<std::string> record_id_databases(const std::map<std::string, config::DatabaseSection>& databases,
                                          const std::map<std::string, BackendHandle>& providers) {
  std::set<std::string> names;
  for (const auto& [name, section] : databases) {
    const auto provider = providers.find(name);
    if (section.setup != config::Setup::existing || provider == providers.end() || !provider->second) continue;
    if (provider->second->facts().generates_record_ids) names.insert(name);
  }
  return names;
}

std::vector<std::string> condition_lines(std::span<const UnenforceableCondition> conditions) {
  std::vector<std::string> lines;
  for (const UnenforceableCondition& condition : conditions) {
    if (condition.field) {
      lines.push_back(fmt::format("  DataSource `{}`, field `{}`: the `{}` condition cannot be enforced by this server ({})",
                                  condition.data_source, *condition.field, condition.subject, condition.reason));
    } else if (condition.operation_id) {
      lines.push_back(fmt::format(
          "  DataSource `{}`: the `requiresWhen` of the {} operation binding `{}` cannot be enforced by this server ({})",
          condition.data_source, condition.subject, *condition.operation_id, condition.reason));
    } else {
      lines.push_back(fmt::format(
          "  DataSource `{}`: the `requiresWhen` of the {} operation binding (no operationId) cannot be enforced by "
          "this server ({})",
          condition.data_source, condition.subject, condition.reason));
    }
  }
  return lines;
}

std::vector<std::string> validator_lines(std::span<const UnenforceableValidator> validators) {
  std::vector<std::string> lines;
  for (const UnenforceableValidator& validator : validators) {
    lines.push_back(fmt::format("  DataSource `{}`, field `{}`: the `{}` validator cannot be enforced by this server ({})",
                                validator.data_source, validator.field, validator.validator_type, validator.reason));
  }
  return lines;
}

}  // namespace vorel::server::service_build
