#include <vorel/metadata/binding_attributes.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <vorel/metadata/identifier.hpp>

namespace vorel::metadata {
namespace {

constexpr std::array<std::string_view, 60> known_attributes = {
    "operationType", "operationId", "outputs", "title", "description", "cacheSyncStrategy", "canSyncCache",
    "makeKeysAvailable", "cacheSyncOperation", "cacheSyncTiming", "deferCacheSync", "relaxSecurityForCacheSync",
    "relaxSecurityRulesForCacheSync", "autoJoinTransactions", "beanClassName", "multiInsertBatchSize",
    "multiInsertStrategy", "progressiveLoading", "forceSort", "allowAdvancedCriteria", "allowMultiUpdate",
    "applyCriteriaBeforeAggregation", "filterBeforeGrouping", "useHavingClause", "allowClientRequestedSummaries",
    "qualifyColumnNames", "sqlPaging", "sqlUsePagingHint", "includeAnsiJoinsInTableClause", "applySqlPrefixToRowCount",
    "applySqlSuffixToRowCount", "useSubselectForRowCount",
    "values", "command", "criteria", "requires", "customSQL", "customHQL", "customJQL", "sqlPrefix", "sqlSuffix",
    "namedQuery", "tableClause", "groupClause", "orderClause", "whereClause", "customFields", "selectClause",
    "valuesClause", "skipRowCount", "requiresRole", "requiresWhen", "ansiJoinClause", "joinWhereClause",
    "afterWhereClause", "groupWhereClause", "customValueFields", "requiredCriterion", "customCriteriaFields",
    "requiresAuthentication"};

constexpr std::array<std::string_view, 4> key_suffixes = {"_id", "_ID", "Id", "ID"};

}  // namespace

std::string peek_navigation_name(std::string_view field, const std::set<std::string, std::less<>>& taken) {
  std::string candidate;
  for (const std::string_view suffix : key_suffixes) {
    if (field.size() > suffix.size() && field.ends_with(suffix)) {
      const std::string_view rest = field.substr(0, field.size() - suffix.size());
      if (!taken.contains(rest) && is_simple_identifier(rest)) candidate = std::string(rest);
      break;
    }
  }
  if (candidate.empty()) candidate = fmt::format("{}_ref", field);
  while (taken.contains(candidate)) candidate += '_';
  return candidate;
}

std::string navigation_name_for(std::string_view field, std::set<std::string, std::less<>>& taken) {
  std::string name = peek_navigation_name(field, taken);
  taken.insert(name);
  return name;
}

bool known_binding_attribute(std::string_view name) noexcept {
  return std::find(known_attributes.begin(), known_attributes.end(), name) != known_attributes.end();
}

std::optional<std::string> first_unknown_binding_attribute(const platform::Json& binding, bool ignore_exclusions) {
  const platform::JsonObject* members = binding.if_object();
  if (members == nullptr) return std::nullopt;
  std::vector<const platform::JsonMember*> ordered;
  for (const auto& member : *members) ordered.push_back(&member);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const platform::JsonMember* member : ordered) {
    if (member->value.is_null() || known_binding_attribute(member->name)) continue;
    if (ignore_exclusions && (member->name == "excludeCriteriaFields" || member->name == "providesMissingKeys")) continue;
    return member->name;
  }
  return std::nullopt;
}

std::optional<std::string> field_text_with_fallback(const platform::Json* primary, const platform::Json* fallback,
                                                    std::string_view attribute) {
  const platform::Json* value = primary != nullptr ? primary->find(attribute) : nullptr;
  if (value == nullptr && fallback != nullptr) value = fallback->find(attribute);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return *value->if_string();
}

}  // namespace vorel::metadata
