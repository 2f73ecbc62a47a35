#pragma once
// The access stage of the model build: each set's access policy, the grants of its bound
// operations, and the entry points no rule declares.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorel::catalog {
class ServiceCatalog;
struct FieldAccess;
}

namespace vorel::metadata {

struct BuildContext;
struct UndeclaredEntry;

/// Gives every set that is not policy-exempt its policy (from its merged definition, joined with
/// the service's `security` section) and request calculations, and its bound operations their
/// grants; appends what no rule declares to `undeclared` and moves the field checks of stream
/// fields to `stream_field_rules`.
void apply_access_policies(BuildContext& context, catalog::ServiceCatalog& catalog,
                           std::vector<UndeclaredEntry>& undeclared,
                           std::map<std::pair<std::string, std::string>, catalog::FieldAccess>& stream_field_rules);

/// Removes the entries of policy-exempt sets.
void drop_exempt_undeclared(const catalog::ServiceCatalog& catalog, std::vector<UndeclaredEntry>& undeclared);

}  // namespace vorel::metadata
