#include "csdl/attribute_schema.hpp"

#include <algorithm>
#include <array>

namespace vorel::metadata {
namespace {

constexpr std::array<ListedAttribute, 194> source_attributes = {{
    {"addGlobalId", AttributeKind::boolean}, {"allowAdvancedCriteria", AttributeKind::boolean},
    {"allowAggregation", AttributeKind::boolean}, {"allowClientRequestedSummaries", AttributeKind::boolean},
    {"allowDynamicTreeJoins", AttributeKind::boolean}, {"apidoc", AttributeKind::boolean},
    {"applySqlPrefixToRowCount", AttributeKind::boolean}, {"applySqlSuffixToRowCount", AttributeKind::boolean},
    {"arrayCriteriaForceExact", AttributeKind::boolean}, {"audit", AttributeKind::boolean},
    {"autoConvertRelativeDates", AttributeKind::boolean}, {"autoCreateAuditTable", AttributeKind::boolean},
    {"autoDeriveFKs", AttributeKind::boolean}, {"autoDeriveSchema", AttributeKind::boolean},
    {"autoDeriveTitles", AttributeKind::boolean}, {"autoJoinTransactions", AttributeKind::boolean},
    {"cacheAcrossOperationIds", AttributeKind::boolean}, {"cacheAllData", AttributeKind::boolean},
    {"canDelete", AttributeKind::boolean}, {"canExport", AttributeKind::boolean},
    {"clientOnly", AttributeKind::boolean}, {"compareMetadataForAuditChangeStatus", AttributeKind::boolean},
    {"createStandalone", AttributeKind::boolean}, {"creatorOverrides", AttributeKind::boolean},
    {"dropExtraFields", AttributeKind::boolean}, {"dropUnknownCriteria", AttributeKind::boolean},
    {"ignoreTextMatchStyleCaseSensitive", AttributeKind::boolean},
    {"immutableAcrossSandboxes", AttributeKind::boolean},
    {"includeExtraValuesInTemplatedResponse", AttributeKind::boolean}, {"isSampleDS", AttributeKind::boolean},
    {"loadParents", AttributeKind::boolean}, {"mockMode", AttributeKind::boolean},
    {"mustQualify", AttributeKind::boolean}, {"noAutoFetch", AttributeKind::boolean},
    {"noNullUpdates", AttributeKind::boolean}, {"progressiveLoading", AttributeKind::boolean},
    {"qualifyColumnNames", AttributeKind::boolean}, {"quoteColumnNames", AttributeKind::boolean},
    {"quoteTableName", AttributeKind::boolean}, {"readOnly", AttributeKind::boolean},
    {"realtimeUpdates", AttributeKind::boolean}, {"requiresAuthentication", AttributeKind::boolean},
    {"requiresCompleteRESTResponse", AttributeKind::boolean}, {"restrictToParentFields", AttributeKind::boolean},
    {"sample", AttributeKind::boolean}, {"showLocalFieldsOnly", AttributeKind::boolean},
    {"showPrompt", AttributeKind::boolean}, {"showSuperClassActions", AttributeKind::boolean},
    {"showSuperClassEvents", AttributeKind::boolean}, {"sparseUpdates", AttributeKind::boolean},
    {"strictSQLFiltering", AttributeKind::boolean}, {"stringInBrowser", AttributeKind::boolean},
    {"supportTransactions", AttributeKind::boolean}, {"suppressManualAggregation", AttributeKind::boolean},
    {"translatePatternOperators", AttributeKind::boolean}, {"useAnsiJoins", AttributeKind::boolean},
    {"useFlatFields", AttributeKind::boolean}, {"useLocalFieldsOnly", AttributeKind::boolean},
    {"useLocalValidators", AttributeKind::boolean}, {"useOfflineStorage", AttributeKind::boolean},
    {"useParentFieldOrder", AttributeKind::boolean}, {"useSpringTransaction", AttributeKind::boolean},
    {"useStrictJSON", AttributeKind::boolean}, {"useUTCDateTimes", AttributeKind::boolean},
    {"validateRelatedRecords", AttributeKind::boolean}, {"validationCheckClientCaches", AttributeKind::boolean},
    {"velocityInCriteriaEnabled", AttributeKind::boolean}, {"wrapInList", AttributeKind::boolean},
    {"xmlFromConfig", AttributeKind::boolean}, {"xsdAbstract", AttributeKind::boolean},
    {"xsdAnyElement", AttributeKind::boolean}, {"xsdSimpleContent", AttributeKind::boolean},
    {"auditChangedFieldsFieldLength", AttributeKind::integer}, {"clientRequestMaxRows", AttributeKind::integer},
    {"logSlowAdd", AttributeKind::integer}, {"logSlowCustom", AttributeKind::integer},
    {"logSlowFetch", AttributeKind::integer}, {"logSlowRemove", AttributeKind::integer},
    {"logSlowSQL", AttributeKind::integer}, {"logSlowUpdate", AttributeKind::integer},
    {"mockDataRows", AttributeKind::integer}, {"requestMaxRows", AttributeKind::integer},
    {"dataSourceVersion", AttributeKind::number}, {"addedAuditFields", AttributeKind::collection},
    {"cacheData", AttributeKind::collection}, {"fields", AttributeKind::collection},
    {"groups", AttributeKind::collection}, {"methods", AttributeKind::collection},
    {"mockDataCriteria", AttributeKind::collection}, {"operationBindings", AttributeKind::collection},
    {"patternMultiWildcard", AttributeKind::collection}, {"patternSingleWildcard", AttributeKind::collection},
    {"projectFileLocations", AttributeKind::collection}, {"sampleData", AttributeKind::collection},
    {"sandboxedTestFiles", AttributeKind::collection}, {"testData", AttributeKind::collection},
    {"types", AttributeKind::collection}, {"ID", AttributeKind::text}, {"addedAuditField", AttributeKind::text},
    {"auditDSConstructor", AttributeKind::text}, {"auditDataSourceID", AttributeKind::text},
    {"auditRevisionFieldName", AttributeKind::text}, {"auditSchema", AttributeKind::text},
    {"auditTimeStampFieldName", AttributeKind::text}, {"auditTypeFieldName", AttributeKind::text},
    {"auditUserFieldName", AttributeKind::text}, {"auditedDataSourceID", AttributeKind::text},
    {"autoIdField", AttributeKind::text}, {"beanClassName", AttributeKind::text},
    {"cacheSyncStrategy", AttributeKind::text}, {"cacheSyncTiming", AttributeKind::text},
    {"callbackParam", AttributeKind::text}, {"criteriaPolicy", AttributeKind::text},
    {"dataFormat", AttributeKind::text}, {"dataProtocol", AttributeKind::text},
    {"dataTransport", AttributeKind::text}, {"dataURL", AttributeKind::text},
    {"dbImportFileName", AttributeKind::text}, {"dbName", AttributeKind::text},
    {"defaultCriteria", AttributeKind::text}, {"defaultMultiUpdatePolicy", AttributeKind::text},
    {"defaultParams", AttributeKind::text}, {"defaultTextMatchStyle", AttributeKind::text},
    {"defaultUnionFieldsStrategy", AttributeKind::text}, {"description", AttributeKind::text},
    {"enumOrdinalProperty", AttributeKind::text}, {"enumTranslateStrategy", AttributeKind::text},
    {"fileContentsField", AttributeKind::text}, {"fileFormatField", AttributeKind::text},
    {"fileLastModifiedField", AttributeKind::text}, {"fileNameField", AttributeKind::text},
    {"fileSizeField", AttributeKind::text}, {"fileSourceExtensionFields", AttributeKind::text},
    {"fileTypeField", AttributeKind::text}, {"fileVersionField", AttributeKind::text},
    {"generatedBy", AttributeKind::text}, {"globalNamespaces", AttributeKind::text},
    {"guestUserId", AttributeKind::text}, {"headers", AttributeKind::text}, {"httpMethod", AttributeKind::text},
    {"idClassName", AttributeKind::text}, {"implicitCriteria", AttributeKind::text},
    {"inheritanceMode", AttributeKind::text}, {"inheritsFrom", AttributeKind::text},
    {"jsonPrefix", AttributeKind::text}, {"jsonSuffix", AttributeKind::text}, {"loadID", AttributeKind::text},
    {"maxFileSizeExceededMessage", AttributeKind::text}, {"messageTemplate", AttributeKind::text},
    {"operationBinding", AttributeKind::text}, {"ownerIdField", AttributeKind::text},
    {"ownerIdNullAccess", AttributeKind::text}, {"ownerIdNullRole", AttributeKind::text},
    {"params", AttributeKind::text}, {"pluralTitle", AttributeKind::text}, {"projectFileKey", AttributeKind::text},
    {"recordName", AttributeKind::text}, {"recordXPath", AttributeKind::text},
    {"relatedTableAlias", AttributeKind::text}, {"requestFormat", AttributeKind::text},
    {"requestProperties", AttributeKind::text}, {"requestTemplate", AttributeKind::text},
    {"requiredMessage", AttributeKind::text}, {"requires", AttributeKind::text},
    {"requiresRole", AttributeKind::text}, {"responseFormat", AttributeKind::text},
    {"responseTemplate", AttributeKind::text}, {"schema", AttributeKind::text}, {"schemaBean", AttributeKind::text},
    {"schemaNamespace", AttributeKind::text}, {"script", AttributeKind::text}, {"scriptImport", AttributeKind::text},
    {"serverConfig", AttributeKind::text}, {"serverConstructor", AttributeKind::text},
    {"serverObject", AttributeKind::text}, {"serverType", AttributeKind::text},
    {"serviceNamespace", AttributeKind::text}, {"soapAction", AttributeKind::text},
    {"sqlPrefix", AttributeKind::text}, {"sqlSuffix", AttributeKind::text},
    {"substituteClasses", AttributeKind::text}, {"tableCharacterSet", AttributeKind::text},
    {"tableCode", AttributeKind::text}, {"tableCollation", AttributeKind::text}, {"tableName", AttributeKind::text},
    {"tagName", AttributeKind::text}, {"testFileName", AttributeKind::text}, {"title", AttributeKind::text},
    {"titleField", AttributeKind::text}, {"transformRequestScript", AttributeKind::text},
    {"transformResponseScript", AttributeKind::text}, {"unionFields", AttributeKind::text},
    {"unionOf", AttributeKind::text}, {"xmlNamespaces", AttributeKind::text},
}};

constexpr std::array<ListedAttribute, 158> field_attributes = {{
    {"advanced", AttributeKind::boolean}, {"allowClientRequestedSummaries", AttributeKind::boolean},
    {"autoDeriveFKs", AttributeKind::boolean}, {"autoQuoteCustomExpressions", AttributeKind::boolean},
    {"basic", AttributeKind::boolean}, {"batchUploadCaseSensitive", AttributeKind::boolean},
    {"canEdit", AttributeKind::boolean}, {"canExport", AttributeKind::boolean}, {"canFilter", AttributeKind::boolean},
    {"canHide", AttributeKind::boolean}, {"canInit", AttributeKind::boolean}, {"canSave", AttributeKind::boolean},
    {"canSortClientOnly", AttributeKind::boolean}, {"canUpdate", AttributeKind::boolean},
    {"canView", AttributeKind::boolean}, {"childrenProperty", AttributeKind::boolean},
    {"creatorOverrides", AttributeKind::boolean}, {"customSQL", AttributeKind::boolean},
    {"defineSQLColumnAsNotNull", AttributeKind::boolean}, {"detail", AttributeKind::boolean},
    {"disabled", AttributeKind::boolean}, {"editRequiresAuthentication", AttributeKind::boolean},
    {"encodeInResponse", AttributeKind::boolean}, {"escapeHTML", AttributeKind::boolean},
    {"expensive", AttributeKind::boolean}, {"fieldsCanBeFormula", AttributeKind::boolean},
    {"frozen", AttributeKind::boolean}, {"hidden", AttributeKind::boolean}, {"idAllowed", AttributeKind::boolean},
    {"ignore", AttributeKind::boolean}, {"ignoreTextMatchStyle", AttributeKind::boolean},
    {"inapplicable", AttributeKind::boolean}, {"initRequiresAuthentication", AttributeKind::boolean},
    {"isRuleCriteria", AttributeKind::boolean}, {"lenientXPath", AttributeKind::boolean},
    {"multiple", AttributeKind::boolean}, {"mustQualify", AttributeKind::boolean},
    {"nillable", AttributeKind::boolean}, {"primaryKey", AttributeKind::boolean},
    {"recreateOnChange", AttributeKind::boolean}, {"required", AttributeKind::boolean},
    {"showFileInline", AttributeKind::boolean}, {"skipSerialization", AttributeKind::boolean},
    {"storeMilliseconds", AttributeKind::boolean}, {"stringInBrowser", AttributeKind::boolean},
    {"unknownType", AttributeKind::boolean}, {"updateRequiresAuthentication", AttributeKind::boolean},
    {"useHavingClause", AttributeKind::boolean}, {"useJoin", AttributeKind::boolean},
    {"useLocalDisplayFieldValue", AttributeKind::boolean}, {"validateEachItem", AttributeKind::boolean},
    {"validationCheckClientCaches", AttributeKind::boolean}, {"viewRequiresAuthentication", AttributeKind::boolean},
    {"xmlAttribute", AttributeKind::boolean}, {"xmlAttributeInRuleCriteria", AttributeKind::boolean},
    {"xmlExplicitSimpleTypes", AttributeKind::boolean}, {"xmlExplicitTypes", AttributeKind::boolean},
    {"xmlNonEmpty", AttributeKind::boolean}, {"xmlRequired", AttributeKind::boolean},
    {"xsElementRef", AttributeKind::boolean}, {"decimalPad", AttributeKind::integer},
    {"decimalPrecision", AttributeKind::integer}, {"length", AttributeKind::integer},
    {"maxFileSize", AttributeKind::integer}, {"precision", AttributeKind::integer},
    {"xmlMinOccurs", AttributeKind::integer}, {"fields", AttributeKind::collection},
    {"pickListFields", AttributeKind::collection}, {"validOperators", AttributeKind::collection},
    {"validators", AttributeKind::collection}, {"ID", AttributeKind::text}, {"audit", AttributeKind::text},
    {"batchUploadOperationId", AttributeKind::text}, {"childTagName", AttributeKind::text},
    {"columnCode", AttributeKind::text}, {"customCriteriaExpression", AttributeKind::text},
    {"customInsertExpression", AttributeKind::text}, {"customJoinExpression", AttributeKind::text},
    {"customSelectExpression", AttributeKind::text}, {"customUpdateExpression", AttributeKind::text},
    {"defaultValue", AttributeKind::text}, {"description", AttributeKind::text},
    {"displayField", AttributeKind::text}, {"editRequires", AttributeKind::text},
    {"editRequiresRole", AttributeKind::text}, {"editWhen", AttributeKind::text},
    {"exportFormat", AttributeKind::text}, {"exportTitle", AttributeKind::text},
    {"fieldDependencies", AttributeKind::text}, {"fieldName", AttributeKind::text},
    {"fieldTypeProperty", AttributeKind::text}, {"fieldValueScript", AttributeKind::text},
    {"filterOn", AttributeKind::text}, {"foreignDisplayField", AttributeKind::text},
    {"foreignKey", AttributeKind::text}, {"format", AttributeKind::text}, {"group", AttributeKind::text},
    {"imageHeight", AttributeKind::text}, {"imageWidth", AttributeKind::text},
    {"importStrategyFailedErrorMessage", AttributeKind::text}, {"includeFrom", AttributeKind::text},
    {"includeSummaryFunction", AttributeKind::text}, {"includeVia", AttributeKind::text},
    {"inheritsFrom", AttributeKind::text}, {"initRequires", AttributeKind::text},
    {"initRequiresRole", AttributeKind::text}, {"initWhen", AttributeKind::text}, {"javaClass", AttributeKind::text},
    {"javaCollectionClass", AttributeKind::text}, {"javaKeyClass", AttributeKind::text},
    {"joinPrefix", AttributeKind::text}, {"joinString", AttributeKind::text}, {"joinSuffix", AttributeKind::text},
    {"joinType", AttributeKind::text}, {"mimeType", AttributeKind::text}, {"moveTo", AttributeKind::text},
    {"multipleStorage", AttributeKind::text}, {"multipleStorageSeparator", AttributeKind::text},
    {"name", AttributeKind::text}, {"nativeFK", AttributeKind::text}, {"nativeName", AttributeKind::text},
    {"otherFKs", AttributeKind::text}, {"outputWhen", AttributeKind::text}, {"prompt", AttributeKind::text},
    {"readOnlyWhen", AttributeKind::text}, {"relatedTableAlias", AttributeKind::text},
    {"requiredMessage", AttributeKind::text}, {"requiredWhen", AttributeKind::text},
    {"rootValue", AttributeKind::text}, {"sequenceName", AttributeKind::text}, {"sortByField", AttributeKind::text},
    {"sqlDateFormat", AttributeKind::text}, {"sqlFalseValue", AttributeKind::text},
    {"sqlStorageStrategy", AttributeKind::text}, {"sqlTrueValue", AttributeKind::text},
    {"storeWithHash", AttributeKind::text}, {"summaryFunction", AttributeKind::text},
    {"tableName", AttributeKind::text}, {"tagName", AttributeKind::text}, {"title", AttributeKind::text},
    {"translatorClassName", AttributeKind::text}, {"type", AttributeKind::text}, {"unionOf", AttributeKind::text},
    {"uniqueProperty", AttributeKind::text}, {"updateRequires", AttributeKind::text},
    {"updateRequiresRole", AttributeKind::text}, {"updateWhen", AttributeKind::text},
    {"uploadFieldName", AttributeKind::text}, {"valueMap", AttributeKind::text},
    {"valueMapEnum", AttributeKind::text}, {"valueOperation", AttributeKind::text},
    {"valueWriteXPath", AttributeKind::text}, {"valueXPath", AttributeKind::text},
    {"viewRequires", AttributeKind::text}, {"viewRequiresRole", AttributeKind::text},
    {"visibility", AttributeKind::text}, {"visibleWhen", AttributeKind::text}, {"xmlMaxOccurs", AttributeKind::text},
}};

constexpr std::array<std::string_view, 30> free_form_attributes = {
    "title", "pluralTitle", "description", "hint", "prompt", "formula", "template", "valueMap", "applyWhen",
    "errorMessage", "readOnlyWhen", "requiredWhen", "visibleWhen", "editWhen", "outputWhen", "fieldValueScript",
    "transformRequestScript", "transformResponseScript", "transformRawResponseScript", "defaultValue", "rootValue",
    "width", "minWidth", "canGroupBy", "showGridSummary", "showGroupSummary", "groupByDisplayField",
    "sortByDisplayField", "editorProperties", "xvalidators",
};

constexpr std::array<std::string_view, 11> structural_attributes = {
    "ID", "id", "name", "title", "fields", "length", "prompt", "multiple", "primaryKey", "validators", "inheritsFrom"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::span<const ListedAttribute> listed_attributes(AttributeLevel level) noexcept {
  if (level == AttributeLevel::field) return field_attributes;
  return source_attributes;
}

std::optional<AttributeKind> listed_attribute_kind(AttributeLevel level, std::string_view name) noexcept {
  const auto list = listed_attributes(level);
  const auto found = std::ranges::find(list, name, &ListedAttribute::name);
  if (found == list.end()) return std::nullopt;
  return found->kind;
}

bool is_free_form_attribute(std::string_view name) noexcept { return contains(free_form_attributes, name); }

bool is_structural_attribute(std::string_view name) noexcept { return contains(structural_attributes, name); }

}  // namespace vorel::metadata
