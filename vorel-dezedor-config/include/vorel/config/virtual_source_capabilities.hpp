#pragma once
// Which write roles each virtual source of a service offers, so that grants of script inserts
// can be checked against sources that can actually add records.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::config {

struct VirtualSourceRoles {
  bool add = false;
  bool update = false;
  bool remove = false;
  friend bool operator==(const VirtualSourceRoles&, const VirtualSourceRoles&) = default;
};

/// One DataSource definition with the id the service knows it by.
struct NamedDefinition {
  std::string id;
  platform::Json definition;
};

/// Returns the roles a registered virtual-source handler declares, or nullopt when no handler
/// is registered under the name.
using HandlerRolesLookup = std::function<std::optional<VirtualSourceRoles>(std::string_view handler)>;

/// Collects the roles of every virtual source among `definitions`, keyed by DataSource id; of
/// two sources with one id the later one counts. Never fails.
[[nodiscard]] std::map<std::string, VirtualSourceRoles> collect_virtual_source_capabilities(
    std::span<const NamedDefinition> definitions, const HandlerRolesLookup& handlers);

}  // namespace vorel::config
