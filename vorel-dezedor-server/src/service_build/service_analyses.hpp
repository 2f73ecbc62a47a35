#pragma once
// Small analyses of a built service that the build logs or hands on: writes through virtual
// sources that decide over the stored record without transactions, navigations across databases
// by text keys, entry points left open, the published set names and the locales.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/config/rules_file.hpp>
#include <vorel/config/virtual_source_capabilities.hpp>
#include <vorel/definitions/definition.hpp>
#include <vorel/ir/expr.hpp>

#include "service_build/etag_support.hpp"
#include "service_build/write_concurrency.hpp"

namespace vorel::server::service_build {

/// A virtual source whose writes decide over the stored record, with why, in order.
struct UnguardedWrite {
  std::string set;
  std::vector<std::string> reasons;
  friend bool operator==(const UnguardedWrite&, const UnguardedWrite&) = default;
};

/// What the read-first analysis reads of the model besides its sets.
struct ReadFirstInputs {
  std::span<const definitions::DataSourceDefinition> definitions;  // load order
  std::span<const config::RuleEntry> rules;                          // the service's rules, in order
  const service_build::AccessPolicyViews* policies = nullptr;
  const service_build::ViewRestrictedProperties* hidden_per_record = nullptr;
  const std::map<std::string, config::VirtualSourceRoles>* write_roles = nullptr;  // by virtual DataSource name
};

/// Returns, in DataSource-name order, every virtual source that takes updates or removals,
/// declares no `concurrency`, and whose writes decide over the stored record.
[[nodiscard]] std::vector<UnguardedWrite> unguarded_write_reasons(std::span<const catalog::EntitySet> sets,
                                                                  const ReadFirstInputs& inputs);

/// Returns one warning per navigation between sets on two databases whose text key columns
/// compare under a collation that is not binary.
[[nodiscard]] std::vector<std::string> cross_database_collation_warnings(
    std::span<const catalog::EntitySet> sets, const std::optional<ir::Collation>& default_collation,
    const std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)>& lookup);

/// An entry point the model leaves open because `security.default` is open.
struct OpenEntryPoint {
  std::string place;
  std::string entry;
  bool operation = false;
};

/// Returns "<place>: operation <entry>" or "<place>: <entry>" per entry point, in order.
[[nodiscard]] std::vector<std::string> open_entry_point_lines(std::span<const OpenEntryPoint> entry_points);

/// Returns the names of the sets that are published, in order.
[[nodiscard]] std::vector<std::string> published_entity_set_names(std::span<const catalog::EntitySet> sets);

/// Returns the keys of an ordered map, in key order.
template <class Value>
[[nodiscard]] std::vector<std::string> map_keys(const std::map<std::string, Value>& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

}  // namespace vorel::server::service_build
