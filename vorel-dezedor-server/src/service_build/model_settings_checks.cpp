#include "service_build/model_settings_checks.hpp"

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>

#include "service_build/post_build_checks.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;

}  // namespace

std::optional<std::string> check_generated_record_ids(std::span<const catalog::EntitySet> sets,
                                                      const std::map<std::string, std::string>& set_databases,
                                                      const std::set<std::string>& virtual_sources,
                                                      const std::set<std::string>& record_id_databases) {
  for (const EntitySet& set : sets) {
    const std::string name(set.name.view());
    if (virtual_sources.contains(name)) continue;
    const auto database = set_databases.find(name);
    if (database != set_databases.end() && record_id_databases.contains(database->second)) continue;
    for (const ir::SharedText& key : set.keys) {
      const catalog::CatalogProperty* property = catalog::find_property_by_name(set.properties, key.view());
      if (property != nullptr && property->type.is_record_id()) {
        return fmt::format("`{}.{}` uses a generated recordId and requires an existing PostgreSQL table with a record "
                           "ID generator",
                           name, key.view());
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_script_insert_sources(const metadata::SecurityPolicy& policy,
                                                       std::span<const catalog::EntitySet> sets,
                                                       const std::map<std::string, std::string>& set_databases,
                                                       const std::map<std::string, config::VirtualSourceRoles>& virtual_roles) {
  for (const auto& [set, script_policy] : policy.script_inserts) {
    if (catalog::find_entity_set_by_name(sets, set) == nullptr || !set_databases.contains(set)) {
      return fmt::format("security.{}.scriptInserts requires a stored entity set", set);
    }
    for (const auto& [source, grant] : script_policy.grants) {
      const auto roles = virtual_roles.find(source);
      if (catalog::find_entity_set_by_name(sets, source) == nullptr || roles == virtual_roles.end() ||
          !roles->second.add) {
        return fmt::format("security.{}.scriptInserts: `{}` has no virtual add handler", set, source);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_change_tracking_opt_out(const std::vector<std::string>& opt_out,
                                                         std::span<const catalog::EntitySet> sets) {
  for (const std::string& name : opt_out) {
    const EntitySet* set = catalog::find_entity_set_by_name(sets, name);
    if (set == nullptr || set->unaddressable) return fmt::format("change_tracking_opt_out: unknown entity set `{}`", name);
  }
  return std::nullopt;
}

std::optional<std::string> check_ownership_issuers(const metadata::SecurityPolicy& policy,
                                                   std::span<const catalog::EntitySet> sets, bool named_issuers) {
  if (!named_issuers) return std::nullopt;
  for (const EntitySet& set : sets) {
    const auto access = policy.access.find(std::string(set.name.view()));
    if (access == policy.access.end() || !access->second.owner) continue;
    const std::optional<std::string>& issuer = access->second.owner->issuer_property;
    if (!issuer) {
      return fmt::format("security.{}: model ownership requires owner and owner_issuer with named issuers",
                         set.name.view());
    }
    const catalog::CatalogProperty* property = catalog::find_property_by_name(set.properties, *issuer);
    if (property == nullptr || property->list_valued || property->type.kind != catalog::EdmKind::string) {
      return fmt::format("security.{}: owner_issuer must name a string property", set.name.view());
    }
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
