#pragma once
// The built access policies of a service's sets, as the checks after the model build read them:
// each one already joins what the definitions declare with the service's `security` section.
#include <map>
#include <string>

#include <vorel/catalog/fwd.hpp>

#include "service_build/access_policy_view.hpp"
#include "service_build/build_security_policy.hpp"
#include "service_build/caller_keys_check.hpp"

namespace vorel::server::service_build {

/// Returns, per set of the catalog that has an access policy, who may read the set and each field
/// with a read access of its own, so that the tag check can tell a field some readers may not see.
[[nodiscard]] service_build::AccessPolicyViews catalog_policy_views(const catalog::ServiceCatalog& catalog);

/// The access records the caller-chosen keys and ownership checks read.
struct BuiltAccessRecords {
  metadata::SecurityPolicy policy;                    // one record per set whose policy restricts something
  std::map<std::string, SetRuleKinds> rule_kinds;  // sets whose reads carry a row condition
};

/// Returns the records of every set whose built policy restricts something. A kind no rule
/// declares is left absent, so that it follows `undeclared` (the service's `security.default`).
/// Of several owner rules the record keeps the first without an issuer property, else the first.
[[nodiscard]] BuiltAccessRecords built_access_records(const catalog::ServiceCatalog& catalog, config::UndeclaredAccess undeclared);

}  // namespace vorel::server::service_build
