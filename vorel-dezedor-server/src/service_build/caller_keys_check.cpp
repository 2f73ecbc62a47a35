#include "service_build/caller_keys_check.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/catalog/entity_set.hpp>

#include "service_build/server_assigned_key.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;
using metadata::RoleRequirement;

// Who a requirement lets in. An absent requirement follows `security.default`.
struct Admitted {
  enum class Kind : std::uint8_t { nobody, anyone, authenticated, roles };
  Kind kind = Kind::nobody;
  std::vector<std::string> roles;
};

Admitted admitted(const std::optional<RoleRequirement>& requirement, config::UndeclaredAccess undeclared) {
  if (!requirement) return {undeclared == config::UndeclaredAccess::open ? Admitted::Kind::anyone : Admitted::Kind::nobody, {}};
  if (requirement->never) return {Admitted::Kind::nobody, {}};
  if (!requirement->roles.empty()) return {Admitted::Kind::roles, requirement->roles};
  if (requirement->authenticated) return {Admitted::Kind::authenticated, {}};
  return {Admitted::Kind::anyone, {}};
}

// True when every caller `creators` lets in is also let in by `readers`.
bool readers_cover(const Admitted& readers, const Admitted& creators) {
  if (creators.kind == Admitted::Kind::nobody || readers.kind == Admitted::Kind::anyone) return true;
  switch (readers.kind) {
    case Admitted::Kind::nobody:
      return false;
    case Admitted::Kind::authenticated:
      return creators.kind != Admitted::Kind::anyone;
    case Admitted::Kind::roles:
      return creators.kind == Admitted::Kind::roles && std::ranges::all_of(creators.roles, [&](const std::string& role) {
               return std::ranges::find(readers.roles, role) != readers.roles.end();
             });
    case Admitted::Kind::anyone:
      break;
  }
  return true;
}

bool is_unrestricted(const metadata::SecurityPolicy& policy, const metadata::SetAccess& access, std::string_view set,
                     const SetRuleKinds& kinds) {
  const bool has_operation_grant = std::ranges::any_of(policy.operations, [&](const auto& e) { return e.first.first == set; });
  return !access.read && !access.insert && !access.update && !access.delete_requirement && !access.owner &&
         !policy.script_inserts.contains(std::string(set)) && !has_operation_grant && !kinds.limits_reads &&
         !kinds.exempt;
}

bool some_creator_cannot_read(const metadata::SecurityPolicy& policy, const metadata::SetAccess& access, std::string_view set,
                              const SetRuleKinds& kinds) {
  const Admitted readers = admitted(access.read, policy.undeclared);
  std::vector<std::optional<RoleRequirement>> creators = {access.insert};
  creators.insert(creators.end(), kinds.create_grants.begin(), kinds.create_grants.end());
  if (const auto script = policy.script_inserts.find(std::string(set)); script != policy.script_inserts.end()) {
    creators.push_back(script->second.insert);
    for (const auto& [source, grant] : script->second.grants) creators.emplace_back(grant);
  }
  return std::ranges::any_of(creators, [&](const std::optional<RoleRequirement>& creator) {
    return !readers_cover(readers, admitted(creator, policy.undeclared));
  });
}

// A navigation from another set through which a create fills key parts of `target`.
bool offers_creates_into(const EntitySet& source, const catalog::CatalogNavigation& navigation, std::string_view target) {
  return navigation.target == target && !navigation.link && catalog::find_arc_str(source.owned_navigations, navigation.name.view());
}

struct KeyCoverage {
  std::vector<std::string_view> chosen;  // key parts the caller supplies, in key order
  std::vector<std::string> ways;
};

KeyCoverage key_coverage(const EntitySet& set, std::span<const EntitySet> sets, const GeneratedProperties& generated) {
  KeyCoverage coverage;
  coverage.ways.push_back(fmt::format("POST /{}", set.name.view()));
  for (const EntitySet& source : sets) {
    for (const catalog::CatalogNavigation& navigation : source.navigations) {
      if (offers_creates_into(source, navigation, set.name.view())) {
        coverage.ways.push_back(fmt::format("POST /{}(key)/{}", source.name.view(), navigation.name.view()));
      }
    }
  }
  for (const ir::SharedText& key : set.keys) {
    if (generated.contains({std::string(set.name.view()), std::string(key.view())})) continue;
    const bool filled_by_parent = std::ranges::any_of(sets, [&](const EntitySet& source) {
      return std::ranges::any_of(source.navigations, [&](const catalog::CatalogNavigation& navigation) {
        return offers_creates_into(source, navigation, set.name.view()) &&
               std::ranges::any_of(navigation.key_pairs, [&](const catalog::NamePair& pair) { return pair.second == key; });
      });
    });
    if (!filled_by_parent) coverage.chosen.push_back(key.view());
  }
  return coverage;
}

}  // namespace

GeneratedProperties generated_properties(std::span<const definitions::DataSourceDefinition> definitions) {
  GeneratedProperties generated;
  for (const definitions::DataSourceDefinition& definition : definitions) {
    // The first field of a name decides, as a lookup by name would.
    std::unordered_set<std::string_view> seen;
    for (const definitions::TypedField& field : definition.fields) {
      if (field.name.empty() || !seen.insert(field.name).second) continue;
      if (service_build::is_server_assigned_key(field)) generated.emplace(definition.id, field.name);
    }
  }
  return generated;
}

std::optional<std::string> check_caller_keys(const std::vector<std::string>& caller_keys,
                                             std::span<const catalog::EntitySet> sets,
                                             const GeneratedProperties& generated, const CallerKeyAccess& access) {
  for (const std::string& name : caller_keys) {
    const auto set = std::ranges::find_if(sets, [&](const EntitySet& s) { return s.name == name; });
    if (set == sets.end() || set->unaddressable) {
      return fmt::format("caller_keys: `{}` is not an entity set of the service", name);
    }
  }
  if (access.policy == nullptr) return std::nullopt;
  const metadata::SecurityPolicy& policy = *access.policy;
  std::vector<std::string> lines;
  for (const EntitySet& set : sets) {
    const std::string name(set.name.view());
    if (std::ranges::find(caller_keys, name) != caller_keys.end() || set.unaddressable || set.union_members ||
        set.etag.kind == catalog::EtagMode::Kind::foreign) {
      continue;
    }
    const auto record = policy.access.find(name);
    if (record == policy.access.end()) continue;
    SetRuleKinds kinds;
    if (access.rule_kinds != nullptr) {
      if (const auto found = access.rule_kinds->find(name); found != access.rule_kinds->end()) kinds = found->second;
    }
    if (is_unrestricted(policy, record->second, name, kinds) || kinds.exempt) continue;
    const KeyCoverage coverage = key_coverage(set, sets, generated);
    if (coverage.chosen.empty()) continue;
    std::string_view reason;
    if (record->second.owner) {
      reason = "callers see only the rows they own";
    } else if (kinds.limits_reads || some_creator_cannot_read(policy, record->second, name, kinds)) {
      reason = "some callers who may create in it may not read it";
    } else {
      continue;
    }
    lines.push_back(fmt::format("  `{}`: {}; create with {}; the caller must supply the key part(s) {}", name, reason,
                                fmt::join(coverage.ways, " or "), fmt::join(coverage.chosen, ", ")));
  }
  if (lines.empty()) return std::nullopt;
  return fmt::format(
      "{} entity set(s) cannot be created in: their keys are chosen by the caller, the callers who may create see only "
      "part of the set, and the server has no key to give, so a create there can neither send a key (refused, so that "
      "a taken key does not show which rows exist) nor omit it:\n{}\nGive the key a generator (a `sequence` field), or "
      "list the set in `caller_keys`. `caller_keys` lets a create answer 409 for a key that is taken, even by a row the "
      "caller cannot read",
      lines.size(), fmt::join(lines, "\n"));
}

}  // namespace vorel::server::service_build
