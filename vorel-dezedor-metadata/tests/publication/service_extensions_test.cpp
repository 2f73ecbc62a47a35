#include <vorel/metadata/service_extensions.hpp>

#include <algorithm>

#include <gtest/gtest.h>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/bound_operations.hpp>
#include <vorel/metadata/client_attributes.hpp>

namespace vorel::metadata {
namespace {

CsdlDocument document_with_container() {
  CsdlDocument document;
  document.schema.namespace_name = "Shop";
  CsdlEntityContainer container;
  container.name = "Shop.Container";
  container.entity_sets.push_back(CsdlEntitySet{"Orders", "Shop.Orders", {}, {}});
  container.entity_sets.push_back(CsdlEntitySet{"Lines", "Shop.Lines", {}, {}});
  document.schema.entity_container = std::move(container);
  return document;
}

TEST(ServiceExtensions, FilterFunctionsAreSortedByBytesWithTheOwnOnesFirst) {
  const auto names = offered_filter_functions();
  ASSERT_EQ(names.size(), 55u);
  EXPECT_EQ(names.front(), "VorelData.icontains");
  EXPECT_EQ(names[6], "add");
  EXPECT_EQ(names[7], "and");
  EXPECT_EQ(names[8], "cast");
  EXPECT_EQ(names.back(), "year");
  EXPECT_TRUE(std::ranges::is_sorted(names));
}

TEST(ServiceExtensions, DedupRemovesRunsOnly) {
  std::vector<std::string> texts{"a", "a", "b", "a"};
  dedup_strings(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(ServiceExtensions, ContainerAndSetAnnotations) {
  auto document = document_with_container();
  ServiceExtensionSettings settings;
  settings.context_values.push_back({"tenant", ir::ScalarType::of(ir::ScalarKind::guid), true, false});
  settings.context_values.push_back({"when", ir::ScalarType::of(ir::ScalarKind::date_time_offset), false, true});
  settings.user_source = "People";
  publish_service_extensions(document, catalog::ServiceCatalog{}, settings);

  const auto& annotations = document.schema.entity_container->annotations;
  ASSERT_EQ(annotations.size(), 4u);
  EXPECT_EQ(annotations[0].term, "Capabilities.FilterFunctions");
  EXPECT_EQ(annotations[0].value.items.size(), 55u);
  EXPECT_EQ(annotations[1].term, "VorelData.Preferences");
  ASSERT_EQ(annotations[1].value.items.size(), 3u);
  const auto& cache = annotations[1].value.items[1];
  EXPECT_EQ(cache.record_values[0].value, AnnotationValue::make_string("vorel.cacheSyncStrategy"));
  EXPECT_EQ(cache.record_values[1].value.items.size(), 4u);
  EXPECT_TRUE(annotations[1].value.items[0].record_values[1].value.items.empty());

  EXPECT_EQ(annotations[2].term, "VorelData.RequestContext");
  ASSERT_EQ(annotations[2].value.items.size(), 2u);
  const auto& when = annotations[2].value.items[1].record_values;
  EXPECT_EQ(when[0].property, "Name");
  EXPECT_EQ(when[1].value, AnnotationValue::make_string("Edm.String"));
  EXPECT_EQ(when[2].value, AnnotationValue::make_bool(false));
  EXPECT_EQ(when[3].value, AnnotationValue::make_bool(true));
  EXPECT_EQ(annotations[2].value.items[0].record_values[1].value, AnnotationValue::make_string("Edm.Guid"));
  EXPECT_EQ(annotations[3], (CsdlAnnotation{"VorelData.UserSource", std::nullopt, AnnotationValue::make_string("People"), {}}));

  for (const auto& set : document.schema.entity_container->entity_sets) {
    ASSERT_EQ(set.annotations.size(), 1u);
    EXPECT_EQ(set.annotations[0].term, "Aggregation.ApplySupported");
    const auto& methods = set.annotations[0].value.record_values[1];
    EXPECT_EQ(methods.property, "CustomAggregationMethods");
    EXPECT_EQ(methods.value.items[2], AnnotationValue::make_string("Vorel.Data.V1.concatDistinct"));
  }
}

TEST(ServiceExtensions, NoContextValuesOrUserSourceAndNoContainer) {
  auto document = document_with_container();
  publish_service_extensions(document, catalog::ServiceCatalog{}, {});
  EXPECT_EQ(document.schema.entity_container->annotations.size(), 2u);

  CsdlDocument bare;
  publish_service_extensions(bare, catalog::ServiceCatalog{}, {{{"tenant", ir::ScalarType::of(ir::ScalarKind::string)}}, "People"});
  EXPECT_EQ(bare, CsdlDocument{});
}

std::vector<std::string> operation_names(const CsdlDocument& document) {
  std::vector<std::string> names;
  for (const auto& operation : document.schema.operations) names.push_back(operation.name);
  return names;
}

catalog::EntitySet keyed_set(std::string_view name) {
  auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText("main"));
  set.properties.push_back({.name = ir::SharedText("Id"), .type = catalog::EdmType::of(catalog::EdmKind::int64)});
  set.keys.push_back(ir::SharedText("Id"));
  return set;
}

CsdlEntityType entity_type(std::string name) {
  CsdlEntityType type;
  type.name = std::move(name);
  type.key = {"Id"};
  return type;
}

TEST(ServiceExtensions, TheKeyChangeIsLeftOutWhereUpdatesAreForbidden) {
  for (const bool forbidden : {false, true}) {
    SCOPED_TRACE(forbidden);
    auto catalog = catalog::ServiceCatalog{}.with_set(keyed_set("Orders")).with_set(keyed_set("Lines"));
    auto policy = std::make_shared<catalog::SetAccessPolicy>();
    policy->update.never = forbidden;
    policy->read.authenticated = true;
    catalog = std::move(catalog).with_access_policy(ir::SharedText("Orders"), policy);

    CsdlDocument document;
    document.schema.namespace_name = "Shop";
    document.schema.entity_types = {entity_type("Orders"), entity_type("Unknown")};
    publish_service_extensions(document, catalog, {});
    if (forbidden) {
      EXPECT_TRUE(document.schema.operations.empty());
      continue;
    }
    ASSERT_EQ(operation_names(document), (std::vector<std::string>{"changeKey"}));
    const auto& change = document.schema.operations[0];
    EXPECT_EQ(change.binding, (CsdlBinding{"Shop.Orders", false}));
    EXPECT_EQ(change.return_type->type, "Shop.Orders");
    EXPECT_EQ(change.annotations, core_description_annotations("Changes the primary key of the entity to NewKey (every key "
                                                          "property) and returns it; PATCH cannot"));
  }
}

TEST(ServiceExtensions, NamedBindingsDeclareTheComplexTypesOfTheirShapesInnermostFirst) {
  using catalog::ObjectField;
  using catalog::OperationType;
  const auto inner = OperationType::object({ObjectField{ir::SharedText("Code"), OperationType::of(ir::ScalarType::decimal(10, 2)), {}, true}});
  const auto middle = OperationType::object({ObjectField{ir::SharedText("Inner"), inner, {}, false}});
  const auto result = OperationType::object({ObjectField{ir::SharedText("Middle"), middle, {}, false}});
  const auto items = OperationType::list(OperationType::object({ObjectField{ir::SharedText("Qty"), OperationType::of(ir::ScalarType::of(ir::ScalarKind::int64)), {}, false}}));

  catalog::OperationDeclaration declaration;
  declaration.parameters.push_back(catalog::OperationParameter{ir::SharedText("Items"), items, false, std::nullopt});
  declaration.parameters.push_back(catalog::OperationParameter{ir::SharedText("Note"), catalog::EdmType::of(catalog::EdmKind::string), true, std::nullopt});
  declaration.returns = catalog::ReturnDeclaration{.kind = catalog::ReturnDeclaration::Kind::named, .name = ir::SharedText("Summary"), .type = result};
  auto set = keyed_set("Orders");
  set.bindings.push_back(catalog::OperationBinding{ir::SharedText("approve"), catalog::binding_kind::custom_action, declaration,
                                                   ir::SharedText("approveOrder"), 0});
  set.immutable_properties.push_back(ir::SharedText("Id"));  // no key change
  const auto catalog = catalog::ServiceCatalog{}.with_set(set);

  CsdlDocument document;
  document.schema.namespace_name = "Shop";
  document.schema.entity_types = {entity_type("Orders")};
  publish_service_extensions(document, catalog, {});
  ASSERT_EQ(operation_names(document), (std::vector<std::string>{"approve"}));
  const auto& approve = document.schema.operations[0];
  EXPECT_EQ(approve.annotations, core_description_annotations("The named operation binding `approveOrder` of the DataSource"));
  ASSERT_EQ(approve.parameters.size(), 2u);
  EXPECT_EQ(approve.parameters[0].type, "Shop.Orders_approve_Param_Items");
  EXPECT_TRUE(approve.parameters[0].collection);
  EXPECT_EQ(approve.parameters[1].type, "Edm.String");

  std::vector<std::string> types;
  for (const auto& type : document.schema.complex_types) types.push_back(type.name);
  EXPECT_EQ(types, (std::vector<std::string>{"Orders_approve_Param_Items", "Orders_approve_Result_Middle_Inner",
                                             "Orders_approve_Result_Middle", "Orders_approve_Result"}));
  const auto& code = document.schema.complex_types[1].properties[0];
  EXPECT_EQ(code.type, "Edm.Decimal");
  EXPECT_EQ(code.precision, 10u);
  EXPECT_EQ(code.scale, 2u);
  EXPECT_TRUE(code.nullable);
  EXPECT_EQ(document.schema.complex_types[2].properties[0].type, "Shop.Orders_approve_Result_Middle_Inner");
}

TEST(DeclareStructuredType, FieldDefaultsKeepTheirJsonFormAndListsBecomeStructuredDefaults) {
  using catalog::ObjectField;
  using catalog::OperationType;
  const auto text = ir::ScalarType::of(ir::ScalarKind::string);
  const ir::Value tags(ir::Value::Storage(*ir::CollectionValue::make(text, {ir::Value::string("a")})));
  const auto record = OperationType::object({
      ObjectField{ir::SharedText("Qty"), OperationType::of(ir::ScalarType::of(ir::ScalarKind::int64)), ir::Value::int64(5), false},
      ObjectField{ir::SharedText("Flag"), OperationType::of(ir::ScalarType::of(ir::ScalarKind::boolean)), ir::Value::boolean(true), false},
      ObjectField{ir::SharedText("Name"), OperationType::of(text), ir::Value::string("x"), false},
      ObjectField{ir::SharedText("Tags"), OperationType::list(OperationType::of(text)), tags, false},
      ObjectField{ir::SharedText("Note"), OperationType::of(text), ir::Value::null(), true},
  });
  CsdlDocument document;
  document.schema.namespace_name = "Shop";
  declare_structured_type(document, record, "Orders_approve_Result");
  ASSERT_EQ(document.schema.complex_types.size(), 1u);
  const auto& properties = document.schema.complex_types[0].properties;
  ASSERT_EQ(properties.size(), 5u);

  struct Expected {
    std::string_view default_json;  // empty: no default value
    bool structured;
  };
  constexpr Expected expected[] = {{"5", false}, {"true", false}, {R"("x")", false}, {"", true}, {"", false}};
  for (std::size_t i = 0; i < properties.size(); ++i) {
    SCOPED_TRACE(properties[i].name);
    EXPECT_EQ(properties[i].default_value ? platform::to_json_text(*properties[i].default_value) : std::string(),
              expected[i].default_json);
    const bool structured = std::ranges::any_of(properties[i].annotations, [](const CsdlAnnotation& annotation) {
      return annotation.term == "VorelData.StructuredDefault";
    });
    EXPECT_EQ(structured, expected[i].structured);
  }
  EXPECT_EQ(properties[3].annotations.at(0).value, AnnotationValue::make_json(*platform::parse_json(R"(["a"])")));
}

}  // namespace
}  // namespace vorel::metadata
