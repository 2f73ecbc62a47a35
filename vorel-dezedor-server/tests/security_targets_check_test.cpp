#include "service_build/security_targets_check.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;
using ir::SharedText;

std::vector<EntitySet> service_sets() {
  EntitySet orders = EntitySet::make(SharedText("Orders"), SharedText("main"));
  orders.bindings.push_back({.name = SharedText("approve")});
  EntitySet hidden = EntitySet::make(SharedText("Hidden"), SharedText("main"));
  hidden.unaddressable = true;
  return {orders, hidden};
}

struct TargetCase {
  const char* label;
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;  // set, operations
  const char* message;
};

TEST(CheckSecurityTargets, NamesOnlyPublishedSetsAndTheirOperations) {
  const TargetCase cases[] = {
      {"empty section", {}, nullptr},
      {"set and operation", {{"Orders", {"approve"}}}, nullptr},
      {"unknown set", {{"Orders", {}}, {"Nowhere", {}}}, "security: `Nowhere` is not an entity set of the service"},
      {"set not published", {{"Hidden", {}}}, "security: `Hidden` is not an entity set of the service"},
      {"operation not declared", {{"Orders", {"approve", "cancel"}}},
       "security.Orders.operations: `cancel` is not an operation the set declares"},
      {"first in key order", {{"Zed", {}}, {"Orders", {"zap"}}},
       "security.Orders.operations: `zap` is not an operation the set declares"},
  };
  const std::vector<EntitySet> sets = service_sets();
  for (const auto& [label, entries, message] : cases) {
    SCOPED_TRACE(label);
    config::SecuritySection security;
    for (const auto& [set, operations] : entries) {
      config::SetSecurity& access = security.sets[set];
      for (const std::string& operation : operations) access.operations[operation] = config::AccessGrant{.authenticated = true};
    }
    EXPECT_EQ(check_security_targets(security, sets), message ? std::optional<std::string>(message) : std::nullopt);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
