#include <vorel/metadata/metadata_service.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/own_vocabulary.hpp>

namespace vorel::metadata {
namespace {

catalog::EntitySet catalog_set(std::string_view name, std::vector<std::string_view> properties) {
  auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(std::string_view("main")));
  for (const std::string_view property : properties) set.properties.push_back({.name = ir::SharedText(property)});
  return set;
}

// Orders with a navigation, and two keyless sources of which only Sales is also a catalog set.
ServiceModel shop_model() {
  ServiceModel model;
  model.catalog = catalog::ServiceCatalog()
                      .with_set(catalog_set("Orders", {"id", "customer"}))
                      .with_set(catalog_set("Sales", {"region", "year"}));
  CsdlSchema& schema = model.document.schema;
  schema.namespace_name = "Shop";
  schema.entity_types.push_back({.name = "Order", .key = {"id"}, .properties = {{.name = "id", .type = "Edm.Int64"}}});
  schema.set_functions.push_back({.name = "Sales", .entity_type = "Shop.SalesRow"});
  schema.set_functions.push_back({.name = "Log", .entity_type = "Shop.LogRow"});
  schema.entity_container = CsdlEntityContainer{
      .name = "Container",
      .entity_sets = {{.name = "Orders", .entity_type = "Shop.Order"}},
      .function_imports = {"Sales", "Log"}};
  model.own_vocabulary = build_own_vocabulary();
  return model;
}

MetadataServiceInputs shop_inputs() {
  return {.service_url = "https://h.example/shop",
          .expand_depth = 5,
          .navigation_probes = {{.set = "Orders", .navigation = "customer", .navigable = true, .expandable = true,
                                 .filterable = true}}};
}

TEST(BuildMetadataService, RendersEveryDocumentOnceFromTheModel) {
  const ServiceModel model = shop_model();
  const auto service = build_metadata_service(model, shop_inputs());
  ASSERT_TRUE(service.has_value()) << service.error().message;
  EXPECT_EQ(service->service_url, "https://h.example/shop");
  EXPECT_EQ(service->service_document,
            R"({"@odata.context":"https://h.example/shop/$metadata","value":[)"
            R"({"name":"Orders","kind":"EntitySet","url":"Orders"},)"
            R"({"name":"Sales","kind":"FunctionImport","url":"Sales"},{"name":"Log","kind":"FunctionImport","url":"Log"}]})");
  EXPECT_EQ(service->keyless_sources, (std::map<std::string, std::string, std::less<>>{{"Log", "Shop.LogRow"},
                                                                                        {"Sales", "Shop.SalesRow"}}));
  EXPECT_EQ(service->keyless_orders,
            (std::map<std::string, std::vector<std::string>, std::less<>>{{"Sales", {"region", "year"}}}));
  EXPECT_EQ(service->expand_depth, 5);
  // The probed capabilities reach both CSDL texts of the service, never the vocabulary's.
  EXPECT_NE(service->csdl_json.find(R"("@Capabilities.ExpandRestrictions":{"Expandable":true,"MaxLevels":5})"),
            std::string::npos);
  EXPECT_NE(service->csdl_xml.find(R"(<Annotation Term="Org.OData.Capabilities.V1.NavigationRestrictions">)"),
            std::string::npos);
  EXPECT_TRUE(service->csdl_json.starts_with(R"({"$Version":"4.01")"));
  EXPECT_TRUE(service->second_csdl_json.starts_with(R"({"$Version":"4.01")"));
  EXPECT_NE(service->second_csdl_xml.find(R"(<Schema Namespace="Vorel.Data.V1" Alias="VorelData")"), std::string::npos);
  EXPECT_EQ(service->second_csdl_json.find("Capabilities"), std::string::npos);
  EXPECT_EQ(service->csdl_json.find("ChangeTracking"), std::string::npos);
  EXPECT_TRUE(service->localised_variants.empty());
  // The model itself is not touched: the annotations went into a copy.
  EXPECT_TRUE(model.document.schema.entity_container->entity_sets[0].annotations.empty());
}

TEST(BuildMetadataService, AddsChangeTrackingOnlyWithATrackedSource) {
  MetadataServiceInputs inputs = shop_inputs();
  inputs.tracked_source = [](std::string_view) { return std::optional<std::vector<std::string>>({"id"}); };
  const auto service = build_metadata_service(shop_model(), std::move(inputs));
  ASSERT_TRUE(service.has_value());
  EXPECT_NE(service->csdl_json.find(R"("@Capabilities.ChangeTracking":{"Supported":true,)"), std::string::npos);
  EXPECT_EQ(service->second_csdl_json.find("ChangeTracking\":{\"Supported\":true"), std::string::npos);
}

TEST(BuildMetadataService, RefusesADocumentXmlCannotCarry) {
  ServiceModel model = shop_model();
  model.document.schema.entity_types[0].annotations.push_back(
      {.term = "Core.Description", .value = AnnotationValue::make_string("form\x0c" "feed")});
  const auto service = build_metadata_service(model, shop_inputs());
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().code, ErrorCode::unwritable_document);
  EXPECT_EQ(service.error().message,
            "the CSDL XML of the service cannot be written: Schema `Shop` > EntityType `Order` > Annotation "
            "`Org.OData.Core.V1.Description` holds U+000C, which an XML document cannot carry");
}

TEST(RenderServiceDocuments, StoresEachLanguageOnceUnderItsLowerCaseTag) {
  auto service = build_metadata_service(shop_model(), shop_inputs());
  ASSERT_TRUE(service.has_value());
  ServiceModel german = shop_model();
  german.document.schema.entity_types[0].annotations.push_back(
      {.term = "Core.Description", .value = AnnotationValue::make_string("Bestellung")});
  ASSERT_TRUE(render_service_documents(*service, "de-CH", german, {}).has_value());
  german.document.schema.entity_types[0].annotations[0].value = AnnotationValue::make_string("Auftrag");
  ASSERT_TRUE(render_service_documents(*service, "DE-ch", german, {}).has_value());
  ASSERT_EQ(service->localised_variants.size(), 1U);
  const DocumentVariant& variant = service->localised_variants.at("de-ch");
  EXPECT_NE(variant.csdl_json.find("Auftrag"), std::string::npos);
  EXPECT_NE(variant.csdl_xml.find("Auftrag"), std::string::npos);
  // The variant gets the main documents' probed capabilities without probing again.
  EXPECT_NE(variant.csdl_json.find(R"("MaxLevels":5)"), std::string::npos);
  EXPECT_EQ(select_localised_variant(*service, "de").csdl_xml, variant.csdl_xml);
  EXPECT_EQ(select_localised_variant(*service, std::nullopt).csdl_xml, service->csdl_xml);

  german.document.schema.entity_types[0].annotations[0].value = AnnotationValue::make_string("\x1b");
  const auto refused = render_service_documents(*service, "fr", german, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("the CSDL XML of the service in language `fr` cannot be written"),
            std::string::npos);
  EXPECT_FALSE(service->localised_variants.contains("fr"));
}

}  // namespace
}  // namespace vorel::metadata
