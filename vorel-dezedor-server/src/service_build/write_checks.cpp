#include "service_build/write_checks.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

constexpr std::string_view concurrency_key = "concurrency";

bool in_write_group(const WriteConcurrencyRecord& record) {
  return record.transactional || record.handler_reads_first;
}

// A file-store set writes files, not rows of its database, so it joins no group.
bool takes_part_in_groups(const catalog::EntitySet& set) {
  return !set.unaddressable && !set.files;
}

std::string guarded_refusal_reason(bool virtual_source) {
  if (virtual_source) {
    return "its handler must check the expected values as it writes: a registered handler does so by implementing "
           "`conditional_writes`, `update_if` and `remove_if`, and a script by naming `updateIf` and `removeIf` "
           "functions for the writes it takes";
  }
  return "its backend does not check a write's expected values as it writes";
}

}  // namespace

std::expected<void, std::string> check_script_inserts(const config::SecuritySection& security,
                                                      const WriteConcurrencyTable& table) {
  for (const auto& [set, access] : security.sets) {
    if (access.script_inserts.empty()) continue;
    const auto record = table.find(set);
    if (record == table.end() || !record->second.transactional) {
      return std::unexpected(fmt::format("security.{}.scriptInserts requires a transaction-capable store", set));
    }
  }
  return {};
}

std::map<std::string, std::string> assign_write_groups(std::span<const catalog::EntitySet> sets,
                                                       const WriteConcurrencyTable& table) {
  std::vector<const catalog::EntitySet*> members;
  std::vector<std::string_view> databases;
  for (const catalog::EntitySet& set : sets) {
    if (!takes_part_in_groups(set)) continue;
    const auto record = table.find(std::string(set.name.view()));
    if (record == table.end() || !in_write_group(record->second)) continue;
    members.push_back(&set);
    databases.push_back(set.database.view());
  }
  std::ranges::sort(databases);
  const auto [last, end] = std::ranges::unique(databases);
  databases.erase(last, end);
  std::map<std::string, std::string> groups;
  for (const catalog::EntitySet* set : members) {
    const auto position = std::ranges::lower_bound(databases, set->database.view()) - databases.begin();
    groups.insert_or_assign(std::string(set->name.view()), fmt::format("g{}", position + 1));
  }
  return groups;
}

std::expected<void, std::string> check_declared_concurrency(const std::map<std::string, service_build::ConcurrencyMode>& modes,
                                                            const WriteConcurrencyTable& table,
                                                            const std::set<std::string>& virtual_sources) {
  for (const auto& [name, mode] : modes) {
    const auto record = table.find(name);
    if (record == table.end()) {
      return std::unexpected(fmt::format("DataSource `{0}`: `{1}` applies to an entity set, and `{0}` is not one", name,
                                         concurrency_key));
    }
    if (record->second.transactional) {
      return std::unexpected(
          fmt::format("DataSource `{}`: `{}` is for sources without transactions; its database locks the row a write "
                      "decides over until the write commits, so remove the setting",
                      name, concurrency_key));
    }
    if (mode == service_build::ConcurrencyMode::guarded && !record->second.atomic_conditional_writes) {
      return std::unexpected(fmt::format("DataSource `{}`: `{}: {}` needs an atomic conditional write, and {}", name,
                                         concurrency_key, "guarded",
                                         guarded_refusal_reason(virtual_sources.contains(name))));
    }
  }
  return {};
}

}  // namespace vorel::server::service_build
