#include "build/publication_stages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>

#include "build/link_tables.hpp"
#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;

ir::SharedText text(std::string_view value) { return ir::SharedText(value); }

std::vector<std::string> terms(const std::vector<CsdlAnnotation>& annotations) {
  std::vector<std::string> result;
  for (const auto& annotation : annotations) result.push_back(annotation.term);
  return result;
}

const CsdlAnnotation& find_term(const std::vector<CsdlAnnotation>& annotations, std::string_view term) {
  return *std::find_if(annotations.begin(), annotations.end(), [&](const CsdlAnnotation& a) { return a.term == term; });
}

CsdlDocument document_with_set(std::string name, std::vector<CsdlAnnotation> annotations = {}) {
  CsdlDocument document;
  document.schema.namespace_name = "NS";
  document.schema.entity_types.push_back({.name = name});
  document.schema.entity_container =
      CsdlEntityContainer{.entity_sets = {{.name = name, .entity_type = "NS." + name, .annotations = std::move(annotations)}}};
  return document;
}

TEST(PublishSetCapabilities, AnUnrestrictedSetGetsTheFourStandardAnnotationsInFront) {
  CsdlDocument document = document_with_set("A", {{.term = "Own.Term"}, {.term = "Capabilities.ChangeTracking"}});
  const auto catalog =
      catalog::ServiceCatalog().with_set(catalog::EntitySet::make(text("A"), text("db")));
  publish_set_capabilities(document, catalog);
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  EXPECT_EQ(terms(annotations),
            (std::vector<std::string>{"Capabilities.ComputeSupported", "VorelData.RequestCalculations",
                                      "Capabilities.ReadRestrictions", "Capabilities.ChangeTracking", "Own.Term"}));
  EXPECT_EQ(annotations[0].value, Value::make_bool(false));
  EXPECT_EQ(annotations[1].value.record_values[2].value.items.size(), 6u);
}

TEST(PublishSetCapabilities, RestrictionsComeInOptionOrderAndReplaceTheirOwnTerms) {
  CsdlDocument document = document_with_set(
      "A", {{.term = "Capabilities.FilterRestrictions"}, {.term = "Capabilities.SortRestrictions", .qualifier = "kept"}});
  auto set = catalog::EntitySet::make(text("A"), text("db"));
  set.refused_options = {catalog::QueryOptionKind::select, catalog::QueryOptionKind::skip,
                         catalog::QueryOptionKind::filter};
  set.non_filterable_properties = {text("secret"), text("blob")};
  set.non_sortable_properties = {text("blob")};
  set.request_calculations = {.mode = catalog::RequestCalculations::Mode::roles, .roles = {text("analyst")}};
  const auto catalog = catalog::ServiceCatalog().with_set(std::move(set));
  publish_set_capabilities(document, catalog);
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  EXPECT_EQ(terms(annotations),
            (std::vector<std::string>{"Capabilities.FilterRestrictions", "Capabilities.SortRestrictions",
                                      "Capabilities.SkipSupported", "Capabilities.SelectSupport",
                                      "Capabilities.ComputeSupported", "VorelData.RequestCalculations",
                                      "Capabilities.ReadRestrictions", "Capabilities.ChangeTracking",
                                      "Capabilities.SortRestrictions"}));
  const Value& filter = annotations[0].value;
  ASSERT_EQ(filter.record_values.size(), 2u);
  EXPECT_EQ(filter.record_values[0].value, Value::make_bool(false));
  EXPECT_EQ(filter.record_values[1].value.items[1], Value::make_property_path("blob"));
  ASSERT_EQ(annotations[1].value.record_values.size(), 1u);  // sorting allowed: only the list
  EXPECT_EQ(annotations[1].value.record_values[0].property, "NonSortableProperties");
  EXPECT_EQ(annotations[2].value, Value::make_bool(false));
  EXPECT_EQ(annotations[4].value, Value::make_bool(true));
  EXPECT_EQ(annotations[5].value.record_values[1].value.items[0], Value::make_string("analyst"));
}

TEST(PublishPropertyAnnotations, MarksPropertiesNavigationsAndWriteRestrictions) {
  CsdlDocument document = document_with_set("Node");
  CsdlEntityType& type = document.schema.entity_types[0];
  type.properties = {{.name = "id", .default_value = platform::Json(5)},
                     {.name = "status"},
                     {.name = "createdBy"},
                     {.name = "changedAt"},
                     {.name = "parentId"}};
  type.navigation_properties = {{.name = "parent", .partner = "children"}, {.name = "children"}, {.name = "items"}};
  auto set = catalog::EntitySet::make(text("Node"), text("db"));
  for (const char* name : {"id", "status", "createdBy", "changedAt", "parentId"}) {
    set.properties.push_back({.name = text(name), .type = catalog::EdmType::of(catalog::EdmKind::string)});
  }
  set.column_defaults.emplace_back(text("status"), ir::Value::string(std::string_view("new")));
  set.computed_properties = {text("createdBy")};
  set.immutable_properties = {text("createdBy")};
  set.not_on_create_properties = {text("changedAt"), text("createdBy")};
  set.server_set_properties = {{text("createdBy"), catalog::ServerSetKind::creator},
                               {text("changedAt"), catalog::ServerSetKind::modifier_timestamp}};
  set.owned_navigations = {text("items")};
  set.cascade_delete_fields = {text("parentId")};
  set.hierarchies.push_back({.name = text("tree"), .key = text("id"), .parent_key = text("parentId"),
                             .navigation = text("parent")});
  set.write_refusals.push_back({catalog::WriteKind::remove, "no deletes"});
  const auto catalog = catalog::ServiceCatalog().with_set(std::move(set));
  publish_property_annotations(document, catalog);

  EXPECT_FALSE(type.properties[0].default_value.has_value());
  EXPECT_EQ(type.properties[1].default_value, platform::Json("new"));
  EXPECT_EQ(terms(type.properties[2].annotations),
            (std::vector<std::string>{"Core.Immutable", "Core.Computed", "VorelData.SetOn"}));
  EXPECT_EQ(type.properties[2].annotations[2].value, Value::make_string("create"));
  EXPECT_EQ(type.properties[3].annotations[0].value, Value::make_string("update"));
  EXPECT_TRUE(type.navigation_properties[0].annotations.empty());
  EXPECT_EQ(terms(type.navigation_properties[1].annotations), (std::vector<std::string>{"VorelData.CascadeDelete"}));
  EXPECT_EQ(terms(type.navigation_properties[2].annotations), (std::vector<std::string>{"VorelData.Owned"}));
  const auto& set_annotations = document.schema.entity_container->entity_sets[0].annotations;
  EXPECT_EQ(terms(set_annotations),
            (std::vector<std::string>{"Capabilities.InsertRestrictions", "Capabilities.UpdateRestrictions",
                                      "Capabilities.DeleteRestrictions"}));
  const Value& insert = set_annotations[0].value;
  ASSERT_EQ(insert.record_values.size(), 1u);
  EXPECT_EQ(insert.record_values[0].value.items.size(), 2u);  // createdBy, then changedAt
  EXPECT_EQ(insert.record_values[0].value.items[1], Value::make_property_path("changedAt"));
  EXPECT_EQ(set_annotations[2].value.record_values[0].value, Value::make_bool(false));

  publish_hierarchies(document, catalog);
  const CsdlAnnotation& hierarchy = find_term(type.annotations, "Aggregation.RecursiveHierarchy");
  EXPECT_EQ(hierarchy.qualifier, "tree");
  EXPECT_EQ(hierarchy.value.record_values[1].value, Value::make_navigation_property_path("parent"));
  EXPECT_EQ(document.references.size(), 1u);  // the document had no Aggregation reference, now it has
}

TEST(PublishPropertyAnnotations, AUnionSetRefusesEveryWrite) {
  CsdlDocument document = document_with_set("U");
  auto set = catalog::EntitySet::make(text("U"), text("db"));
  set.union_members = std::vector<catalog::UnionMember>{};
  const auto catalog = catalog::ServiceCatalog().with_set(std::move(set));
  publish_property_annotations(document, catalog);
  const auto& annotations = document.schema.entity_container->entity_sets[0].annotations;
  ASSERT_EQ(annotations.size(), 3u);
  for (const auto& annotation : annotations) {
    EXPECT_EQ(annotation.value.record_values[0].value, Value::make_bool(false)) << annotation.term;
  }
}

TEST(ApplyTypeNames, RenamesFreeSimpleIdentifiersWithEveryReferenceAndRefusesTheRest) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  BuildContext context(settings);
  const auto add = [&](std::string_view id, std::string_view type_name_json) {
    context.published_definitions.emplace(
        id, testing::definition(fmt::format(R"({{"ID": "{}", "typeName": {}}})", id, type_name_json)));
  };
  add("Orders", R"("Order")");
  add("Lines", R"("Order")");
  add("Items", R"("Item Line")");
  add("Tags", R"("TagsRow")");
  add("Same", R"("Same")");
  add("Empty", R"("")");
  CsdlDocument document;
  document.schema.namespace_name = "NS";
  for (const char* name : {"Orders", "Lines", "Items", "Tags", "Same", "Empty"}) {
    document.schema.entity_types.push_back({.name = name, .navigation_properties = {{.name = "o", .type = "NS.Orders"}}});
  }
  document.schema.complex_types.push_back({.name = "TagsRow"});
  document.schema.operations.push_back({.name = "f", .binding = CsdlBinding{.type = "NS.Orders"},
                                        .parameters = {{.name = "p", .type = "NS.Orders"}},
                                        .return_type = CsdlReturnType{.type = "NS.Orders"}});
  document.schema.entity_container = CsdlEntityContainer{.entity_sets = {{.name = "Orders", .entity_type = "NS.Orders"}}};
  apply_type_names(document, context);
  EXPECT_EQ(document.schema.entity_types[0].name, "Order");
  EXPECT_EQ(document.schema.entity_types[1].name, "Lines");
  EXPECT_EQ(document.schema.entity_types[3].navigation_properties[0].type, "NS.Order");
  EXPECT_EQ(document.schema.entity_container->entity_sets[0].name, "Orders");
  EXPECT_EQ(document.schema.entity_container->entity_sets[0].entity_type, "NS.Order");
  EXPECT_EQ(document.schema.operations[0].binding->type, "NS.Order");
  EXPECT_EQ(document.schema.operations[0].parameters[0].type, "NS.Order");
  EXPECT_EQ(document.schema.operations[0].return_type->type, "NS.Order");
  std::vector<std::string> refused;
  for (const auto& diagnostic : context.diagnostics) refused.push_back(diagnostic.data_source + ": " + diagnostic.message);
  EXPECT_EQ(refused, (std::vector<std::string>{"Lines: typeName `Order` is not a free simple identifier",
                                               "Items: typeName `Item Line` is not a free simple identifier",
                                               "Tags: typeName `TagsRow` is not a free simple identifier"}));
}

TEST(PruneLinkTables, RemovesTheLinkTablesTypeSetAndBoundOperations) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  const BuildContext context(settings);
  CsdlDocument document;
  document.schema.entity_types = {{.name = "Post"}, {.name = "PostTag"}};
  document.schema.operations = {{.name = "bound", .binding = CsdlBinding{.type = "NS.PostTag"}},
                                {.name = "other", .binding = CsdlBinding{.type = "NS.Post"}}, {.name = "free"}};
  document.schema.entity_container = CsdlEntityContainer{.entity_sets = {{.name = "PostTag"}, {.name = "Post"}}};
  prune_link_tables(document, context, {Link{.name = "PostTag"}});
  ASSERT_EQ(document.schema.entity_types.size(), 1u);
  EXPECT_EQ(document.schema.entity_types[0].name, "Post");
  ASSERT_EQ(document.schema.operations.size(), 2u);
  EXPECT_EQ(document.schema.operations[0].name, "other");
  ASSERT_EQ(document.schema.entity_container->entity_sets.size(), 1u);
  EXPECT_EQ(document.schema.entity_container->entity_sets[0].name, "Post");
}

}  // namespace
}  // namespace vorel::metadata
