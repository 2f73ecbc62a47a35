#include "service_build/etag_support.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

namespace vorel::server::service_build {
namespace {

bool is_view_restricted(const ViewRestrictedProperties& view_restricted, std::string_view set, std::string_view column) {
  const auto entry = std::ranges::find_if(view_restricted, [&](const auto& e) { return e.first == set; });
  return entry != view_restricted.end() && std::ranges::find(entry->second, column) != entry->second.end();
}

bool has_viewable_rule(std::span<const CompiledRuleView> rules, std::string_view set, std::string_view column) {
  return std::ranges::any_of(rules, [&](const CompiledRuleView& rule) {
    return rule.kind == config::KindEntry::Kind::viewable_when && rule.entity_set == set && rule.host_property == column;
  });
}

// A field whose own read access is not the set's is hidden from some of the set's readers.
bool read_differs_from_set(const AccessPolicyViews& policies, std::string_view set, std::string_view column) {
  const AccessPolicyView* policy = find_restricting_policy(policies, set);
  if (!policy) return false;
  const auto rule = policy->field_rules.find(std::string(column));
  return rule != policy->field_rules.end() && (rule->second.further_restriction || !(rule->second.read == policy->read));
}

}  // namespace

std::map<std::string, SetDatabaseHandle> set_database_handles(const std::map<std::string, std::string>& set_databases,
                                                              const std::map<std::string, BackendHandle>& opened) {
  std::map<std::string, SetDatabaseHandle> handles;
  for (const auto& [set, database] : set_databases) {
    const auto entry = opened.find(database);
    assert(entry != opened.end() && "every set's database is opened before the tag check");
    if (entry == opened.end()) continue;
    handles.insert_or_assign(set, SetDatabaseHandle{database, entry->second});
  }
  return handles;
}

std::optional<std::string> check_etag_column_visibility(const AccessPolicyViews& policies,
                                                        const ViewRestrictedProperties& view_restricted,
                                                        std::span<const CompiledRuleView> rules, std::string_view set,
                                                        std::span<const ir::SharedText> etag_columns) {
  for (const ir::SharedText& column_text : etag_columns) {
    const std::string_view column = column_text.view();
    if (is_view_restricted(view_restricted, set, column) || has_viewable_rule(rules, set, column) ||
        read_differs_from_set(policies, set, column)) {
      return fmt::format(
          "DataSource `{}`: etag column `{}` is hidden from some callers who can read the set, and the tag would show "
          "them its value: make `{}` readable by everyone who can read `{}`, or use another column",
          set, column, column, set);
    }
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
