#pragma once
// What the entity-tag check of a built service needs: the database and backend behind each set,
// and the assurance that a tag computed from columns shows nobody a value they may not read.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/config/rules_file.hpp>
#include <vorel/ir/shared_text.hpp>

#include "service_build/access_policy_view.hpp"
#include "service_build/backend_profile.hpp"

namespace vorel::server::service_build {

struct SetDatabaseHandle {
  std::string database;
  BackendHandle backend;
};

/// Returns, by set name, the database of each set and that database's backend. Every database
/// named in `set_databases` must be among `opened`.
[[nodiscard]] std::map<std::string, SetDatabaseHandle> set_database_handles(
    const std::map<std::string, std::string>& set_databases, const std::map<std::string, BackendHandle>& opened);

/// A compiled rule as far as the tag check reads it.
struct CompiledRuleView {
  config::KindEntry::Kind kind = config::KindEntry::Kind::visible_when;
  std::string entity_set;
  std::optional<std::string> host_property;  // the property a property rule is hosted on
};

/// The properties the model hides from some readers, per set; the first entry of a name counts.
using ViewRestrictedProperties = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// Returns "DataSource `<set>`: etag column `<column>` is hidden from some callers who can read the
/// set, ..." for the first tag column some reader of the set may not see, or nothing.
[[nodiscard]] std::optional<std::string> check_etag_column_visibility(const AccessPolicyViews& policies,
                                                                      const ViewRestrictedProperties& view_restricted,
                                                                      std::span<const CompiledRuleView> rules,
                                                                      std::string_view set,
                                                                      std::span<const ir::SharedText> etag_columns);

}  // namespace vorel::server::service_build
