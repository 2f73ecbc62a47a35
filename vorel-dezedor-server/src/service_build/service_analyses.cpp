#include "service_build/service_analyses.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;

bool declares_concurrency(std::span<const definitions::DataSourceDefinition> definitions, std::string_view name) {
  const auto first = std::ranges::find(definitions, name, &definitions::DataSourceDefinition::id);
  return first != definitions.end() && first->object.find("concurrency") != nullptr;
}

// Kinds whose check reads the stored record when a row is updated or removed.
bool decides_over_stored_record(const config::KindEntry& kind) {
  switch (kind.kind) {
    case config::KindEntry::Kind::read_only_when:
    case config::KindEntry::Kind::required_when:
    case config::KindEntry::Kind::constraint:
    case config::KindEntry::Kind::apply_when:
      return true;
    case config::KindEntry::Kind::requires_when:
      return kind.operation == config::OperationEntry::update || kind.operation == config::OperationEntry::delete_;
    case config::KindEntry::Kind::visible_when:
    case config::KindEntry::Kind::viewable_when:
      break;
  }
  return false;
}

// Property and validator hosts sit on a member of the set; the reason names it.
std::string rule_reason(const config::RuleEntry& rule) {
  const bool on_member = rule.host.kind == config::HostEntry::Kind::property || rule.host.kind == config::HostEntry::Kind::validator;
  return on_member ? fmt::format("rule `{}` on `{}`", rule.id, rule.host.name) : fmt::format("rule `{}`", rule.id);
}

// An owner requirement compares the stored row's owner with the caller.
bool has_row_condition(const service_build::AccessPolicyViews* policies, std::string_view set) {
  if (policies == nullptr) return false;
  const service_build::AccessPolicyView* policy = service_build::find_restricting_policy(*policies, set);
  return policy != nullptr && !policy->owners.empty();
}

bool hides_fields_per_record(const service_build::ViewRestrictedProperties* hidden, std::string_view set) {
  if (hidden == nullptr) return false;
  const auto entry = std::ranges::find_if(*hidden, [&](const auto& e) { return e.first == set; });
  return entry != hidden->end() && !entry->second.empty();
}

}  // namespace

std::vector<UnguardedWrite> unguarded_write_reasons(std::span<const catalog::EntitySet> sets,
                                                    const ReadFirstInputs& inputs) {
  std::vector<UnguardedWrite> unguarded;
  if (inputs.write_roles == nullptr) return unguarded;
  for (const auto& [name, roles] : *inputs.write_roles) {
    if (declares_concurrency(inputs.definitions, name)) continue;
    if (!roles.update && !roles.remove) continue;  // additions never decide over a stored record
    const EntitySet* set = catalog::find_entity_set_by_name(sets, name);
    if (set == nullptr) continue;
    UnguardedWrite write{.set = name};
    for (const config::RuleEntry& rule : inputs.rules) {
      if (rule.entity == name && decides_over_stored_record(rule.kind)) write.reasons.push_back(rule_reason(rule));
    }
    if (has_row_condition(inputs.policies, name)) write.reasons.emplace_back("a security condition over the stored record");
    if (hides_fields_per_record(inputs.hidden_per_record, name)) write.reasons.emplace_back("fields hidden per record");
    if (!set->hierarchies.empty()) write.reasons.emplace_back("a hierarchy");
    if (!set->cascade_delete_fields.empty()) write.reasons.emplace_back("a cascading delete");
    if (!write.reasons.empty()) unguarded.push_back(std::move(write));
  }
  return unguarded;
}

std::vector<std::string> cross_database_collation_warnings(
    std::span<const catalog::EntitySet> sets, const std::optional<ir::Collation>& default_collation,
    const std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)>& lookup) {
  std::vector<std::string> warnings;
  for (const EntitySet& source : sets) {
    for (const catalog::CatalogNavigation& navigation : source.navigations) {
      const EntitySet* target = catalog::find_entity_set_by_name(sets, navigation.target.view());
      if (target == nullptr || target->database == source.database) continue;
      std::vector<SetKeyColumn> columns;
      for (const catalog::NamePair& pair : navigation.key_pairs) {
        columns.push_back({&source, pair.first.view()});
        columns.push_back({target, pair.second.view()});
      }
      std::vector<std::string> found;
      std::size_t position = 0;
      while (auto description = collation_probe_next(columns, default_collation, lookup, position)) {
        found.push_back(std::move(*description));
      }
      if (found.empty()) continue;
      warnings.push_back(fmt::format(
          "`{}.{}` relates sets on two databases (`{}` and `{}`) by text keys under a collation that is not binary: {}. "
          "The engine relates them by code point, so keys the collation calls equal but whose characters differ (case, "
          "accents, trailing spaces) do not relate; give both key columns a binary collation, or keep the sets on one "
          "database",
          source.name.view(), navigation.name.view(), source.database.view(), target->database.view(),
          fmt::join(found, ", ")));
    }
  }
  return warnings;
}

std::vector<std::string> open_entry_point_lines(std::span<const OpenEntryPoint> entry_points) {
  std::vector<std::string> lines;
  lines.reserve(entry_points.size());
  for (const OpenEntryPoint& point : entry_points) {
    lines.push_back(point.operation ? fmt::format("{}: operation {}", point.place, point.entry)
                                    : fmt::format("{}: {}", point.place, point.entry));
  }
  return lines;
}

std::vector<std::string> published_entity_set_names(std::span<const catalog::EntitySet> sets) {
  std::vector<std::string> names;
  for (const EntitySet& set : sets) {
    if (!set.unaddressable) names.emplace_back(set.name.view());
  }
  return names;
}

}  // namespace vorel::server::service_build
