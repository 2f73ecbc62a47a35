#include <vorel/definitions/value_typing.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <vorel/definitions/number_text.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>


namespace vorel::definitions {
namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view data_source_booleans[] = {
    "addGlobalId", "allowAdvancedCriteria", "allowAggregation", "allowClientRequestedSummaries",
    "allowDynamicTreeJoins", "apidoc", "applySqlPrefixToRowCount", "applySqlSuffixToRowCount",
    "arrayCriteriaForceExact", "audit", "autoConvertRelativeDates", "autoCreateAuditTable", "autoDeriveFKs",
    "autoDeriveSchema", "autoDeriveTitles", "autoJoinTransactions", "cacheAcrossOperationIds", "cacheAllData",
    "canDelete", "canExport", "clientOnly", "compareMetadataForAuditChangeStatus", "createStandalone",
    "creatorOverrides", "dropExtraFields", "dropUnknownCriteria", "ignoreTextMatchStyleCaseSensitive",
    "immutableAcrossSandboxes", "includeExtraValuesInTemplatedResponse", "isSampleDS", "loadParents", "mockMode",
    "mustQualify", "noAutoFetch", "noNullUpdates", "progressiveLoading", "qualifyColumnNames", "quoteColumnNames",
    "quoteTableName", "readOnly", "realtimeUpdates", "requiresAuthentication", "requiresCompleteRESTResponse",
    "restrictToParentFields", "sample", "showLocalFieldsOnly", "showPrompt", "showSuperClassActions",
    "showSuperClassEvents", "sparseUpdates", "strictSQLFiltering", "stringInBrowser", "supportTransactions",
    "suppressManualAggregation", "translatePatternOperators", "useAnsiJoins", "useFlatFields", "useLocalFieldsOnly",
    "useLocalValidators", "useOfflineStorage", "useParentFieldOrder", "useSpringTransaction", "useStrictJSON",
    "useUTCDateTimes", "validateRelatedRecords", "validationCheckClientCaches", "velocityInCriteriaEnabled",
    "wrapInList", "xmlFromConfig", "xsdAbstract", "xsdAnyElement", "xsdSimpleContent"};
static_assert(std::size(data_source_booleans) == 72);

constexpr std::string_view field_booleans[] = {
    "advanced", "allowClientRequestedSummaries", "autoDeriveFKs", "autoQuoteCustomExpressions", "basic",
    "batchUploadCaseSensitive", "canEdit", "canExport", "canFilter", "canHide", "canInit", "canSave",
    "canSortClientOnly", "canUpdate", "canView", "childrenProperty", "creatorOverrides", "customSQL",
    "defineSQLColumnAsNotNull", "detail", "disabled", "editRequiresAuthentication", "encodeInResponse", "escapeHTML",
    "expensive", "fieldsCanBeFormula", "frozen", "hidden", "idAllowed", "ignore", "ignoreTextMatchStyle",
    "inapplicable", "initRequiresAuthentication", "isRuleCriteria", "lenientXPath", "multiple", "mustQualify",
    "nillable", "primaryKey", "recreateOnChange", "required", "showFileInline", "skipSerialization",
    "storeMilliseconds", "stringInBrowser", "unknownType", "updateRequiresAuthentication", "useHavingClause",
    "useJoin", "useLocalDisplayFieldValue", "validateEachItem", "validationCheckClientCaches",
    "viewRequiresAuthentication", "xmlAttribute", "xmlAttributeInRuleCriteria", "xmlExplicitSimpleTypes",
    "xmlExplicitTypes", "xmlNonEmpty", "xmlRequired", "xsElementRef"};
static_assert(std::size(field_booleans) == 60);

constexpr std::string_view binding_booleans[] = {
    "allowAdvancedCriteria", "allowClientRequestedSummaries", "allowMultiUpdate", "apidoc",
    "applyCriteriaBeforeAggregation", "applySqlPrefixToRowCount", "applySqlSuffixToRowCount",
    "arrayCriteriaForceExact", "autoJoinTransactions", "canSyncCache", "creatorOverrides", "dropExtraFields",
    "exportDatesAsFormattedString", "exportResults", "filterBeforeGrouping", "includeAnsiJoinsInTableClause",
    "includeExtraValuesInTemplatedResponse", "isDDL", "preventHTTPCaching", "progressiveLoading",
    "providesMissingKeys", "qualifyColumnNames", "relaxSecurityForCacheSync", "requiresAuthentication",
    "requiresCompleteRESTResponse", "skipAudit", "skipRowCount", "spoofResponses", "useFlatFields",
    "useForCacheSync", "useHavingClause", "useSpringTransaction", "velocityInCriteriaEnabled", "wrapInList"};
static_assert(std::size(binding_booleans) == 34);

constexpr std::string_view validator_booleans[] = {"caseSensitive", "clientOnly", "exclusive", "roundToPrecision",
                                                   "stopIfFalse", "stopOnError", "validateOnChange"};
constexpr std::string_view server_object_booleans[] = {"crudOnly", "dropExtraFields"};

constexpr std::string_view data_source_integers[] = {
    "auditChangedFieldsFieldLength", "clientRequestMaxRows", "logSlowAdd", "logSlowCustom", "logSlowFetch",
    "logSlowRemove", "logSlowSQL", "logSlowUpdate", "mockDataRows", "requestMaxRows"};
constexpr std::string_view field_integers[] = {"decimalPad", "decimalPrecision", "length",
                                               "maxFileSize", "precision", "xmlMinOccurs"};
constexpr std::string_view binding_integers[] = {"logSlowSQL"};
constexpr std::string_view validator_integers[] = {"count", "duration", "precision"};

constexpr std::string_view data_source_numbers[] = {"dataSourceVersion"};
constexpr std::string_view validator_numbers[] = {"max", "min"};

constexpr std::string_view data_source_wrappers[] = {
    "addedAuditFields", "cacheData", "fields", "groups", "methods", "mockDataCriteria", "operationBindings",
    "patternMultiWildcard", "patternSingleWildcard", "projectFileLocations", "sampleData", "sandboxedTestFiles",
    "testData", "types"};
constexpr std::string_view field_wrappers[] = {"fields", "pickListFields", "validOperators", "validators"};
constexpr std::string_view binding_wrappers[] = {"groupBy", "values"};
constexpr std::string_view validator_wrappers[] = {"dependentFields", "list"};
constexpr std::string_view server_object_wrappers[] = {"visibleMethods"};

bool contains(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }

Names booleans_of(ElementLevel level) {
  switch (level) {
    case ElementLevel::data_source: return data_source_booleans;
    case ElementLevel::field: return field_booleans;
    case ElementLevel::operation_binding: return binding_booleans;
    case ElementLevel::validator: return validator_booleans;
    case ElementLevel::server_object: return server_object_booleans;
    case ElementLevel::other: break;
  }
  return {};
}

Names integers_of(ElementLevel level) {
  switch (level) {
    case ElementLevel::data_source: return data_source_integers;
    case ElementLevel::field: return field_integers;
    case ElementLevel::operation_binding: return binding_integers;
    case ElementLevel::validator: return validator_integers;
    default: break;
  }
  return {};
}

Names numbers_of(ElementLevel level) {
  switch (level) {
    case ElementLevel::data_source: return data_source_numbers;
    case ElementLevel::validator: return validator_numbers;
    default: break;
  }
  return {};
}

platform::Json boolean_value(std::string_view text) {
  return platform::Json(platform::equals_ignoring_ascii_case(text, "true"));
}

std::optional<std::int64_t> parse_signed(std::string_view trimmed) {
  if (trimmed.empty() || trimmed == "+" || trimmed == "-") return std::nullopt;
  std::string_view digits = trimmed;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  for (char c : digits) {
    const int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

platform::Json integer_value(std::string_view text) {
  if (auto value = parse_signed(platform::trim_unicode_space(text))) return platform::Json(*value);
  return platform::Json(text);
}

std::optional<double> parse_double(std::string_view trimmed) {
  std::string_view body = trimmed;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

platform::Json number_value(std::string_view text) {
  const auto value = parse_double(platform::trim_unicode_space(text));
  if (!value || !std::isfinite(*value)) return platform::Json(text);
  if (std::fabs(*value) < 1e15 && std::trunc(*value) == *value && text.find('.') == std::string_view::npos) {
    return platform::Json(static_cast<std::int64_t>(*value));
  }
  return *platform::Json::number_from_text(double_number_text(*value));
}

}  // namespace

platform::Json type_attribute_value(ElementLevel level, std::string_view name, std::string_view text) {
  if (level == ElementLevel::other) {
    if (name == "basic" || name == "action") return boolean_value(text);
    if (text == "true") return platform::Json(true);
    if (text == "false") return platform::Json(false);
    return platform::Json(text);
  }
  if (contains(booleans_of(level), name)) return boolean_value(text);
  if (level == ElementLevel::server_object) return platform::Json(text);
  if (contains(integers_of(level), name)) return integer_value(text);
  if (contains(numbers_of(level), name)) return number_value(text);
  return platform::Json(text);
}

bool is_list_wrapper(ElementLevel level, std::string_view name) {
  switch (level) {
    case ElementLevel::data_source: return contains(data_source_wrappers, name);
    case ElementLevel::field: return contains(field_wrappers, name);
    case ElementLevel::operation_binding: return contains(binding_wrappers, name);
    case ElementLevel::validator: return contains(validator_wrappers, name);
    case ElementLevel::server_object: return contains(server_object_wrappers, name);
    case ElementLevel::other: break;
  }
  return false;
}

}  // namespace vorel::definitions
