// The title and client attributes of a definition as annotations of its entity type.
#include "declarations/entity_steps.hpp"

#include <algorithm>
#include <array>

#include <vorel/metadata/allowed_values.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/field_validators.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 21> handled_elsewhere = {
    "ID",         "id",         "etag",       "title",        "fields",     "typeName",      "sortable",
    "updatable",  "deletable",  "countable",  "skippable",    "etagFields", "insertable",    "filterable",
    "expandable", "searchable", "keysetOrder", "inheritsFrom", "versionField", "selectSupport", "countThreshold"};

// Attributes of the outside dialect that mean nothing to a published entity type.
constexpr std::array<std::string_view, 70> not_carried = {
    "clientOnly", "testData", "cacheData", "serverType", "tableName", "apidoc", "testFileName", "useAnsiJoins",
    "usePreparedStatements", "autoDeriveSchema", "audit", "auditChangedFieldsFieldLength", "auditDSConstructor",
    "auditDataSource", "auditDataSourceID", "auditRevisionFieldName", "auditTimeStampFieldName", "auditTypeFieldName",
    "auditUserFieldName", "autoCreateAuditTable", "addedAuditField", "addedAuditFields", "autoJoinTransactions",
    "sequenceMode", "sequnceMode", "relatedTableAlias", "dbImportFileName", "defaultUnionFieldsStrategy", "unionOf",
    "unionFields", "allowExplicitSequenceValues", "allowSelfJoins", "createForeignKeys", "doNotPool",
    "expectedCustomPkType", "unconvertedLargeType", "ownerIdNullRole", "ownerIdNullAccess", "sqlPrefix", "sqlSuffix",
    "applySqlPrefixToRowCount", "applySqlSuffixToRowCount", "multiInsertStrategy", "idClassName",
    "templateConfigToken", "templatedProperty", "velocityTemplatedProperty", "templateQuotingMode", "requestTemplate",
    "responseTemplate", "transformRequestScript", "transformResponseScript", "transformRawResponseScript",
    "trimMilliseconds", "useSpringTransaction", "supportTransactions", "inheritanceMode", "scClassName",
    "skipRemainingQueue", "userDataSourceForeignKey", "wrapAddInList", "listCustomProperty", "listOfMapsCustomProperty",
    "mapCustomProperty", "generatedBy", "bundle", "dropIgnoredFields", "xmlFromConfig", "extends", "fullTextSearch"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<CsdlAnnotation> entity_type_annotations(const Json& definition, const ServiceSettings& settings) {
  std::vector<CsdlAnnotation> annotations;
  const MessageCatalog* messages = settings.messages ? &*settings.messages : nullptr;
  if (const Json* title = definition.find("title")) {
    LocalizedText localized = localized_attribute(*title, messages);
    if (localized.text) {
      annotations.push_back(CsdlAnnotation{.term = "Core.Description",
                                           .qualifier = std::nullopt,
                                           .value = AnnotationValue::make_string(std::move(*localized.text)),
                                           .annotations = {}});
    }
    if (!title->is_string()) annotations.push_back(own_term("TitleRef", AnnotationValue::make_json(*title)));
  }

  const platform::JsonObject* members = definition.if_object();
  if (members == nullptr) return annotations;
  std::vector<const platform::JsonMember*> ordered;
  for (const auto& member : *members) ordered.push_back(&member);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  platform::JsonObject collected;
  for (const platform::JsonMember* member : ordered) {
    if (among(handled_elsewhere, member->name) || among(not_carried, member->name)) continue;
    if (!settings.publish_all_client_attributes && member->name != "titleField" && member->name != "pluralTitle") continue;
    const auto kind = client_attribute_term(member->name);
    if (auto value = kind ? fitting_term_value(*kind, member->value) : std::nullopt) {
      annotations.push_back(own_term(capitalize_first(member->name), AnnotationValue::make_json(std::move(*value))));
    } else {
      collected.push_back(member->name, member->value);
    }
  }
  if (!collected.empty()) annotations.push_back(own_term("Attributes", AnnotationValue::make_json(Json(std::move(collected)))));
  return annotations;
}

}  // namespace vorel::metadata
