#include <gtest/gtest.h>

#include <vorel/metadata/build_context.hpp>

#include <vorel/metadata/model_build_hooks.hpp>

#include "build/link_tables.hpp"
#include "build/schema_stages.hpp"

namespace vorel::metadata {
namespace {

CsdlEntityType entity(std::string name, std::vector<std::string> members = {},
                      std::vector<std::string> navigations = {}) {
  CsdlEntityType type{.name = std::move(name)};
  for (std::string& member : members) type.properties.push_back({.name = std::move(member)});
  for (std::string& navigation : navigations) type.navigation_properties.push_back({.name = std::move(navigation)});
  return type;
}

struct Fixture {
  ServiceSettings settings = [] {
    ServiceSettings s;
    s.namespace_name = "NS";
    return s;
  }();
  BuildContext context{settings};
  SchemaParts parts;

  void add(CsdlEntityType type) {
    parts.entity_sets.push_back({.name = type.name, .entity_type = "NS." + type.name});
    parts.entity_types.push_back(std::move(type));
  }
  const CsdlEntityType& type(std::string_view name) const {
    return *std::find_if(parts.entity_types.begin(), parts.entity_types.end(),
                         [&](const CsdlEntityType& t) { return t.name == name; });
  }
  std::vector<std::string> navigation_names(std::string_view name) const {
    std::vector<std::string> names;
    for (const auto& navigation : type(name).navigation_properties) names.push_back(navigation.name);
    return names;
  }
};

ForeignKeyNavigation paired(std::string source, std::string field, std::string navigation, std::string target) {
  return {.source = std::move(source), .field = std::move(field), .navigation = std::move(navigation),
          .target = std::move(target), .paired = true};
}

TEST(AddInverseNavigations, NamesTheInverseAfterTheSourcePartnersAndBindsIt) {
  Fixture f;
  f.add(entity("Order", {"id", "customerId"}, {"customer"}));
  f.add(entity("Customer", {"id"}));
  f.add(entity("Ärzte", {"id", "customerId"}, {"customer"}));
  f.context.foreign_key_navigations = {paired("Order", "customerId", "customer", "Customer"),
                                       paired("Ärzte", "customerId", "customer", "Customer")};
  add_inverse_navigations(f.context, f.parts);
  EXPECT_EQ(f.navigation_names("Customer"), (std::vector<std::string>{"orders", "ärztes"}));
  const CsdlNavigationProperty& inverse = f.type("Customer").navigation_properties[0];
  EXPECT_EQ(inverse.type, "NS.Order");
  EXPECT_TRUE(inverse.collection);
  EXPECT_FALSE(inverse.nullable);
  EXPECT_EQ(inverse.partner, "customer");
  EXPECT_EQ(f.type("Order").navigation_properties[0].partner, "orders");
  EXPECT_EQ(f.parts.entity_sets[1].navigation_property_bindings[0].path, "orders");
  EXPECT_EQ(f.parts.entity_sets[1].navigation_property_bindings[0].target, "Order");
}

TEST(AddInverseNavigations, PairCountsCollisionsSelfReferencesAndDeclaredNames) {
  Fixture f;
  f.add(entity("Order", {"buyerId", "sellerId", "otherId"}, {"buyer", "seller", "other"}));
  f.add(entity("Customer", {"id", "orders_otherId"}));
  f.add(entity("Employee", {"id", "parentId"}, {"parent"}));
  f.context.foreign_key_navigations = {paired("Order", "buyerId", "buyer", "Customer"),
                                       paired("Order", "sellerId", "seller", "Customer"),
                                       paired("Order", "otherId", "other", "Customer"),
                                       paired("Employee", "parentId", "parent", "Employee")};
  f.context.foreign_key_navigations[0].inverse_name = "purchases";
  f.context.foreign_key_navigations[3].cascade_delete = true;
  f.context.foreign_key_navigations[3].owned = true;
  ForeignKeyNavigation unpaired = paired("Order", "x", "x", "Customer");
  unpaired.paired = false;
  f.context.foreign_key_navigations.push_back(unpaired);
  f.context.foreign_key_navigations.push_back(paired("Order", "logId", "log", "Keyless"));
  add_inverse_navigations(f.context, f.parts);
  EXPECT_EQ(f.navigation_names("Customer"),
            (std::vector<std::string>{"purchases", "orders_sellerId", "orders_otherId_"}));
  EXPECT_EQ(f.navigation_names("Employee"), (std::vector<std::string>{"parent", "children"}));
  const SetFacts& facts = f.context.set_facts.at("Employee");
  ASSERT_EQ(facts.owned_navigations.size(), 1u);
  EXPECT_EQ(facts.owned_navigations[0], std::string_view("children"));
  ASSERT_EQ(facts.self_cascade_fields.size(), 1u);
  EXPECT_EQ(facts.self_cascade_fields[0], std::string_view("parentId"));
}

Link link(std::string name, LinkEnd first, LinkEnd second) {
  Link result{.name = std::move(name)};
  result.ends[0] = std::move(first);
  result.ends[1] = std::move(second);
  return result;
}

TEST(AddLinkNavigations, GivesBothEndsPartneredCollectionsAndTwoLinkNavigations) {
  Fixture f;
  f.add(entity("Post", {"id"}));
  f.add(entity("Tag", {"id"}));
  const std::vector<Link> links = {link("PostTag", {.field = "postId", .target = "Post", .target_field = "id"},
                                        {.field = "tagId", .target = "Tag", .target_field = "id"})};
  const auto navigations = add_link_navigations(f.context, f.parts, links);
  EXPECT_EQ(f.navigation_names("Post"), (std::vector<std::string>{"tags"}));
  EXPECT_EQ(f.navigation_names("Tag"), (std::vector<std::string>{"posts"}));
  EXPECT_EQ(f.type("Post").navigation_properties[0].partner, "posts");
  EXPECT_EQ(f.type("Post").navigation_properties[0].type, "NS.Tag");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0].source, "Post");
  EXPECT_EQ(navigations[0].name, "tags");
  EXPECT_EQ(navigations[0].source_column, "postId");
  EXPECT_EQ(navigations[0].target_column, "tagId");
  EXPECT_EQ(navigations[1].source, "Tag");
  EXPECT_EQ(f.parts.entity_sets[0].navigation_property_bindings[0].target, "Tag");
}

TEST(AddLinkNavigations, ASelfLinkAvoidsItsOwnFirstNameAndExistingMembers) {
  Fixture plain;
  plain.add(entity("Person", {"id"}));
  const std::vector<Link> self = {link("Friends", {.field = "personId", .target = "Person", .target_field = "id"},
                                       {.field = "friendId", .target = "Person", .target_field = "id"})};
  (void)add_link_navigations(plain.context, plain.parts, self);
  EXPECT_EQ(plain.navigation_names("Person"), (std::vector<std::string>{"persons", "persons_friendId"}));

  Fixture crowded;
  crowded.add(entity("Person", {"id", "persons"}));
  (void)add_link_navigations(crowded.context, crowded.parts, self);
  EXPECT_EQ(crowded.navigation_names("Person"), (std::vector<std::string>{"persons_personId", "persons_friendId"}));

  Fixture named;
  named.add(entity("Person", {"id"}));
  const std::vector<Link> with_name = {
      link("Friends", {.field = "personId", .target = "Person", .target_field = "id", .link_name = "friends"},
           {.field = "friendId", .target = "Person", .target_field = "id"})};
  (void)add_link_navigations(named.context, named.parts, with_name);
  EXPECT_EQ(named.navigation_names("Person"), (std::vector<std::string>{"friends", "persons"}));
}

TEST(AddStreamProperties, AddsOrAnnotatesStreamPropertiesAndPassesOverTheRest) {
  Fixture f;
  f.add(entity("Customers", {"id"}));
  f.parts.entity_types[0].properties.push_back({.name = "Doc", .type = "Edm.Stream"});
  f.parts.entity_types[0].properties.push_back({.name = "Name", .type = "Edm.String"});
  f.settings.stream_declarations = {{.max_bytes = 10, .set = "Customers", .property = "Photo"},
                                    {.max_bytes = 10, .set = "Customers", .property = "Photo"},
                                    {.max_bytes = 5, .set = "Customers", .property = "Doc"},
                                    {.max_bytes = 5, .set = "Customers", .property = "Name"},
                                    {.max_bytes = 5, .set = "Nowhere", .property = "Photo"}};
  add_stream_properties(f.context, f.parts);
  const auto& properties = f.type("Customers").properties;
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[3].name, "Photo");
  EXPECT_EQ(properties[3].type, "Edm.Stream");
  EXPECT_EQ(properties[3].annotations.size(), 2u);
  const AnnotationValue& record = properties[3].annotations[0].value;
  ASSERT_EQ(record.record_values.size(), 3u);
  EXPECT_EQ(record.record_values[0].value.text, "/Customers({key})/Photo");
  EXPECT_EQ(record.record_values[2].value, AnnotationValue::make_number("10"));
  EXPECT_EQ(properties[1].annotations.size(), 1u);
  EXPECT_TRUE(properties[2].annotations.empty());
}

TEST(BuildSchemaParts, NamesRowTypesAwayFromEveryIdAndEarlierRowType) {
  ServiceSettings settings;
  settings.namespace_name = "NS";
  BuildContext context(settings);
  for (const char* id : {"Audit", "AuditRow", "Log", "LogRow"}) {
    context.published_definitions.emplace(id, platform::Json(platform::JsonObject{}));
  }
  context.keyed_sources = {"LogRow"};
  ModelBuildHooks hooks;
  hooks.build_entity_type = [](std::string_view id, const platform::Json&, BuildContext& c) -> EntityTypeResult {
    if (c.keyed_sources.contains(std::string(id))) {
      return BuiltEntityType{.entity_type = {.name = std::string(id)}, .entity_set = {.name = std::string(id)}};
    }
    return BuiltKeylessSource{.keyless_source = {.name = std::string(id)}};
  };
  const SchemaParts parts = build_schema_parts(context, hooks);
  std::vector<std::string> rows;
  for (const auto& row : parts.row_types) rows.push_back(row.name);
  EXPECT_EQ(rows, (std::vector<std::string>{"AuditRow_", "AuditRowRow", "LogRow_"}));
  EXPECT_EQ(parts.keyless_sources[0].entity_type, "NS.AuditRow_");
  EXPECT_EQ(parts.keyless_ids, (std::vector<std::string>{"Audit", "AuditRow", "Log"}));
  EXPECT_EQ(parts.entity_types.size(), 1u);
}

TEST(VocabularyReferences, FiveReferencesTheOwnVocabularyFromTheSettings) {
  const auto references = service_vocabulary_references("https://host.example/Vorel.Data.V1");
  ASSERT_EQ(references.size(), 5u);
  EXPECT_TRUE(references[0].json_uri.ends_with("/odata-vocabularies/vocabularies/Org.OData.Core.V1.json"));
  EXPECT_TRUE(references[0].xml_uri.ends_with("/odata-vocabularies/vocabularies/Org.OData.Core.V1.xml"));
  ASSERT_EQ(references[3].includes.size(), 1u);
  EXPECT_EQ(references[3].includes[0].alias, "Aggregation");
  EXPECT_EQ(references[4].json_uri, "https://host.example/Vorel.Data.V1.json");
  EXPECT_EQ(references[4].includes[0].namespace_name, "Vorel.Data.V1");
}

TEST(KeyTypeDefinitions, OnePerEncodingInNameOrderWithItsTerms) {
  ServiceSettings settings;
  BuildContext context(settings);
  const auto add = [&](catalog::StoredType stored, std::string_view spec) {
    const auto codec = catalog::Codec::parse_spec(stored, spec);
    ASSERT_TRUE(codec.has_value()) << spec;
    context.encoded_key_types.insert_or_assign(codec->type_name(), *codec);
  };
  add(catalog::StoredType::int64, "recordId:3:ORD");
  add(catalog::StoredType::uint128, "padded:40");
  add(catalog::StoredType::int64, "decimal");
  const auto definitions = key_type_definitions(context);
  ASSERT_EQ(definitions.size(), 3u);
  EXPECT_EQ(definitions[0].name, "Int64Text");
  EXPECT_EQ(definitions[1].name, "RecordId_3_ORD");
  EXPECT_EQ(definitions[1].max_length, 17u);
  EXPECT_EQ(definitions[1].annotations[1].value.text, "recordId:3:ORD");
  EXPECT_EQ(definitions[2].name, "UInt128Padded40");
  EXPECT_EQ(definitions[2].max_length, std::nullopt);
  EXPECT_EQ(definitions[2].annotations[0].term, "VorelData.StoredType");
  EXPECT_EQ(definitions[2].annotations[0].value.text, "UInt128");
  EXPECT_EQ(definitions[2].annotations[1].value.text, "padded:40");
}

}  // namespace
}  // namespace vorel::metadata
