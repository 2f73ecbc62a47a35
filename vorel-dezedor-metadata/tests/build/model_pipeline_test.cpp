#include <vorel/metadata/model_build.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/metadata/standard_hooks.hpp>

#include "build/model_fixtures.hpp"
#include "build/model_json.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

catalog::EdmType edm_type_named(std::string_view name) {
  using catalog::EdmKind;
  if (name == "Edm.Int32") return catalog::EdmType::of(EdmKind::int32);
  if (name == "Edm.Int64") return catalog::EdmType::of(EdmKind::int64);
  if (name == "Edm.Decimal") return catalog::EdmType::decimal(std::nullopt, std::nullopt);
  if (name == "Edm.Boolean") return catalog::EdmType::of(EdmKind::boolean);
  if (name == "Edm.DateTimeOffset") return catalog::EdmType::of(EdmKind::date_time_offset);
  return catalog::EdmType::of(EdmKind::string);
}

// Joins every container set with a table of the same columns in one database, and carries the
// owned navigations over from the set facts as the catalog join does.
catalog::ServiceCatalog test_catalog(CsdlDocument& document, BuildContext& context) {
  catalog::ServiceCatalog catalog;
  for (const CsdlEntitySet& container_set : document.schema.entity_container->entity_sets) {
    const auto type = std::find_if(document.schema.entity_types.begin(), document.schema.entity_types.end(),
                                   [&](const CsdlEntityType& t) { return t.name == container_set.name; });
    auto set = catalog::EntitySet::make(ir::SharedText(container_set.name), ir::SharedText(std::string("main")));
    for (const CsdlProperty& property : type->properties) {
      set.properties.push_back({.name = ir::SharedText(property.name), .type = edm_type_named(property.type)});
    }
    for (const std::string& key : type->key) set.keys.emplace_back(key);
    if (const auto facts = context.set_facts.find(container_set.name); facts != context.set_facts.end()) {
      set.owned_navigations = facts->second.owned_navigations;
    }
    catalog = std::move(catalog).with_set(std::move(set));
  }
  return catalog;
}

// The simple entity types and the test catalog, with the standard publication of definitions,
// service extensions, client behaviour and definition attributes.
ModelBuildHooks golden_hooks() {
  ModelBuildHooks hooks = testing::simple_hooks();
  hooks.read_catalog = test_catalog;
  const ModelBuildHooks standard = standard_model_build_hooks(CatalogJoinFacts{});
  hooks.publish_definition = standard.publish_definition;
  hooks.publish_service_extras = standard.publish_service_extras;
  hooks.derive_client_sources = standard.derive_client_sources;
  hooks.definition_attributes = standard.definition_attributes;
  hooks.attribute_annotations = standard.attribute_annotations;
  hooks.build_rule_model = standard.build_rule_model;
  hooks.publish_client_behaviour = standard.publish_client_behaviour;
  return hooks;
}

ServiceSettings shop_settings() {
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  settings.own_vocabulary_uri = "https://vocabularies.example/Vorel.Data.V1";
  settings.stream_declarations.push_back(
      {.set = "Products", .property = "Photo", .content_types = {"image/png", "image/jpeg"}});
  return settings;
}

constexpr std::string_view shop_definitions = R"([
  {"id": "OrderLines", "constructor": "DataSource",
   "fields": [
     {"name": "orderId", "type": "long", "primaryKey": true, "foreignKey": "Orders.id", "owned": true},
     {"name": "lineNo", "type": "integer", "primaryKey": true},
     {"name": "productId", "type": "integer", "foreignKey": "Products.id"},
     {"name": "quantity", "type": "integer", "defaultValue": " 1 "}]},
  {"id": "Orders", "keysetOrder": " placed ", "etag": "native", "deletable": false,
   "fields": [
     {"name": "id", "type": "long", "primaryKey": true},
     {"name": "placed", "type": "datetime"},
     {"name": "status", "type": "text", "defaultValue": "new"}]},
  {"id": "Products", "versionField": "version", "filterable": "false",
   "fields": [
     {"name": "id", "type": "long", "primaryKey": true},
     {"name": "name", "type": "text"},
     {"name": "price", "type": "decimal", "visibleWhen": {"fieldName": "name", "operator": "iBetween"}},
     {"name": "version", "type": "integer"},
     {"name": "categoryId", "type": "integer", "foreignKey": "Categories.id"}]},
  {"id": "Categories", "typeName": "Category",
   "fields": [{"name": "id", "type": "long", "primaryKey": true}, {"name": "name", "type": "text"}]}
])";

constexpr std::string_view no_restrictions_tail = R"(
  {"term": "Capabilities.ComputeSupported", "value": false},
  {"term": "VorelData.RequestCalculations", "value": {"Mode": "disabled", "Roles": [],
   "RelatedAggregates": ["VorelData.sum", "VorelData.average", "VorelData.min", "VorelData.max",
                         "VorelData.countdistinct", "VorelData.count"]}},
  {"term": "Capabilities.ReadRestrictions", "value": {"Readable": true}},
  {"term": "Capabilities.ChangeTracking", "value": {"Supported": false}})";

constexpr std::string_view apply_supported = R"(
  {"term": "Aggregation.ApplySupported", "value": {"Transformations": ["aggregate", "groupby", "filter"],
   "CustomAggregationMethods": ["Vorel.Data.V1.first", "Vorel.Data.V1.concat", "Vorel.Data.V1.concatDistinct",
                                "Vorel.Data.V1.count"]}})";

std::string golden_model() {
  return fmt::format(R"({{
  "document": {{
    "namespace": "Shop",
    "references": ["Core", "Validation", "Capabilities", "Aggregation", "VorelData"],
    "entityTypes": [
      {{"name": "Category", "key": ["id"],
       "properties": [{{"name": "id", "type": "Edm.Int64", "nullable": false}},
                      {{"name": "name", "type": "Edm.String", "nullable": true}}],
       "navigations": [{{"name": "productss", "type": "Shop.Products", "collection": true, "partner": "category"}}],
       "annotations": [{{"term": "VorelData.Attributes", "value": {{"$Json": {{"typeName": "Category"}}}}}}]}},
      {{"name": "OrderLines", "key": ["orderId", "lineNo"],
       "properties": [{{"name": "orderId", "type": "Edm.Int64", "nullable": false}},
                      {{"name": "lineNo", "type": "Edm.Int32", "nullable": false}},
                      {{"name": "productId", "type": "Edm.Int64", "nullable": true,
                       "annotations": [{{"term": "VorelData.Type", "value": {{"$Json": "integer"}}}}]}},
                      {{"name": "quantity", "type": "Edm.Int32", "nullable": true, "default": 1,
                       "annotations": [{{"term": "VorelData.DefaultValue", "value": {{"$Json": " 1 "}}}}]}}],
       "navigations": [{{"name": "order", "type": "Shop.Orders", "collection": false, "partner": "orderLiness",
                        "constraints": ["orderId=id"]}},
                       {{"name": "product", "type": "Shop.Products", "collection": false, "partner": "orderLiness",
                        "constraints": ["productId=id"]}}]}},
      {{"name": "Orders", "key": ["id"],
       "properties": [{{"name": "id", "type": "Edm.Int64", "nullable": false}},
                      {{"name": "placed", "type": "Edm.DateTimeOffset", "nullable": true}},
                      {{"name": "status", "type": "Edm.String", "nullable": true, "default": "new",
                       "annotations": [{{"term": "VorelData.DefaultValue", "value": {{"$Json": "new"}}}}]}}],
       "navigations": [{{"name": "orderLiness", "type": "Shop.OrderLines", "collection": true, "partner": "order",
                        "annotations": [{{"term": "VorelData.Owned", "value": true}}]}}],
       "annotations": [{{"term": "VorelData.Attributes",
                        "value": {{"$Json": {{"deletable": false, "etag": "native", "keysetOrder": " placed "}}}}}}]}},
      {{"name": "Products", "key": ["id"],
       "properties": [{{"name": "id", "type": "Edm.Int64", "nullable": false}},
                      {{"name": "name", "type": "Edm.String", "nullable": true}},
                      {{"name": "price", "type": "Edm.Decimal", "nullable": true,
                       "annotations": [{{"term": "VorelData.Attributes", "value": {{"$Json": {{
                         "visibleWhen": {{"fieldName": "name", "operator": "iBetween"}}}}}}}}]}},
                      {{"name": "version", "type": "Edm.Int32", "nullable": true,
                       "annotations": [{{"term": "Core.Computed", "value": true}},
                                       {{"term": "VorelData.SetOn", "value": "update"}}]}},
                      {{"name": "categoryId", "type": "Edm.Int64", "nullable": true,
                       "annotations": [{{"term": "VorelData.Type", "value": {{"$Json": "integer"}}}}]}},
                      {{"name": "Photo", "type": "Edm.Stream", "nullable": true,
                       "annotations": [{{"term": "VorelData.Stream", "value": {{
                         "ReadLink": "/Products({{key}})/Photo", "EditLink": "/Products({{key}})/Photo",
                         "MaxSizeBytes": "#268435456", "AcceptableMediaTypes": ["image/png", "image/jpeg"]}}}}]}}],
       "navigations": [{{"name": "category", "type": "Shop.Category", "collection": false, "partner": "productss",
                        "constraints": ["categoryId=id"]}},
                       {{"name": "orderLiness", "type": "Shop.OrderLines", "collection": true, "partner": "product"}}],
       "annotations": [{{"term": "VorelData.Attributes",
                        "value": {{"$Json": {{"filterable": "false", "versionField": "version"}}}}}}]}}
    ],
    "rowTypes": [],
    "entitySets": [
      {{"name": "Categories", "type": "Shop.Category", "bindings": ["productss->Products"],
       "annotations": [{tail}, {apply}]}},
      {{"name": "OrderLines", "type": "Shop.OrderLines", "bindings": ["order->Orders", "product->Products"],
       "annotations": [{tail}, {apply}]}},
      {{"name": "Orders", "type": "Shop.Orders", "bindings": ["orderLiness->OrderLines"],
       "annotations": [{tail},
         {{"term": "Capabilities.DeleteRestrictions", "value": {{"Deletable": false}}}}, {apply},
         {{"term": "Core.OptimisticConcurrency", "value": []}}]}},
      {{"name": "Products", "type": "Shop.Products", "bindings": ["category->Categories", "orderLiness->OrderLines"],
       "annotations": [{{"term": "Capabilities.FilterRestrictions", "value": {{"Filterable": false}}}}, {tail},
         {{"term": "Capabilities.InsertRestrictions", "value": {{"NonInsertableProperties": [{{"$PropertyPath": "version"}}]}}}},
         {{"term": "Capabilities.UpdateRestrictions", "value": {{"NonUpdatableProperties": [{{"$PropertyPath": "version"}}]}}}},
         {apply}, {{"term": "Core.OptimisticConcurrency", "value": [{{"$PropertyPath": "version"}}]}}]}}
    ],
    "operations": ["changeKey(Shop.Category) -> Shop.Category", "changeKey(Shop.OrderLines) -> Shop.OrderLines",
                   "changeKey(Shop.Orders) -> Shop.Orders", "changeKey(Shop.Products) -> Shop.Products"],
    "containerAnnotations": ["Capabilities.FilterFunctions", "VorelData.Preferences"]
  }},
  "catalog": [
    {{"name": "Categories", "etag": {{"kind": "none", "columns": []}}, "computed": [], "defaults": [],
     "refusedWrites": [], "refusedOptions": [], "keysetOrder": null, "navigations": []}},
    {{"name": "OrderLines", "etag": {{"kind": "none", "columns": []}}, "computed": [], "defaults": ["quantity=1"],
     "refusedWrites": [], "refusedOptions": [], "keysetOrder": null, "navigations": []}},
    {{"name": "Orders", "etag": {{"kind": "native", "columns": []}}, "computed": [], "defaults": ["status='new'"],
     "refusedWrites": ["`Orders` does not take this write: the DataSource declares deletable: false"],
     "refusedOptions": [], "keysetOrder": "placed", "navigations": []}},
    {{"name": "Products", "etag": {{"kind": "columns", "columns": ["version"]}}, "computed": ["version"],
     "defaults": [], "refusedWrites": [], "refusedOptions": ["$filter"], "keysetOrder": null, "navigations": []}}
  ],
  "diagnostics": [],
  "clientDiagnostics": ["Products|price|visibleWhen|the operator 'iBetween'"]
}})",
                     fmt::arg("tail", no_restrictions_tail), fmt::arg("apply", apply_supported));
}

TEST(BuildModelPipeline, BuildsTheGoldenModelOfARelatedSchema) {
  const auto definitions = testing::definitions(shop_definitions);
  const ServiceModel model = build_model_pipeline(definitions, shop_settings(), std::nullopt, golden_hooks());
  const auto expected = platform::parse_json(golden_model());
  ASSERT_TRUE(expected.has_value()) << expected.error().message << " at " << expected.error().offset;
  const auto differences = testing::json_differences(*expected, testing::model_json(model));
  for (const std::string& difference : differences) ADD_FAILURE() << difference;
  EXPECT_EQ(model.document.references[4].json_uri, "https://vocabularies.example/Vorel.Data.V1.json");
}

}  // namespace
}  // namespace vorel::metadata
