#include <vorel/metadata/capability_probes.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/csdl_json.hpp>

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;

CsdlSchema schema_with(std::vector<CsdlEntitySet> sets) {
  CsdlSchema schema;
  schema.namespace_name = "NS";
  schema.entity_container = CsdlEntityContainer{.name = "C", .entity_sets = std::move(sets)};
  return schema;
}

// The set's annotations as the CSDL JSON writes them, compact.
std::string annotations_json(const CsdlSchema& schema, std::size_t index = 0) {
  CsdlDocument document{.schema = schema};
  document.schema.entity_container->entity_sets = {schema.entity_container->entity_sets[index]};
  const std::string json = write_csdl_json(document);
  const std::size_t start = json.find(R"("$Type":"NS.T")");
  return json.substr(start + 14, json.size() - start - 14 - 4);
}

ProbeResult single(std::string set, std::string navigation, bool flags) {
  return {.set = std::move(set), .navigation = std::move(navigation), .navigable = flags, .expandable = flags,
          .filterable = flags};
}

ProbeResult many(std::string set, std::string navigation, bool flags) {
  ProbeResult probe = single(std::move(set), std::move(navigation), flags);
  probe.collection = true;
  probe.sortable = probe.top_supported = probe.skip_supported = probe.countable = flags;
  return probe;
}

TEST(PublishCapabilityRestrictions, DescribesEachNavigationFromItsProbes) {
  struct Case {
    const char* name;
    std::vector<ProbeResult> probes;
    std::vector<CsdlAnnotation> existing;
    std::uint16_t depth;
    std::string_view expected;
  };
  const Case cases[] = {
      {"no navigations", {single("Other", "x", true)}, {}, 8, ""},
      {"single and collection, all pass", {single("S", "one", true), many("S", "all", true)}, {}, 8,
       R"(,"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"one"},"Navigability":"Recursive","FilterRestrictions":{"Filterable":true}},)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"all"},"Navigability":"Recursive","FilterRestrictions":{"Filterable":true},)"
       R"("SortRestrictions":{"Sortable":true},"TopSupported":true,"SkipSupported":true,"CountRestrictions":{"Countable":true}}]},)"
       R"("@Capabilities.ExpandRestrictions":{"Expandable":true,"MaxLevels":8})"},
      {"all fail, depth 0", {single("S", "one", false), many("S", "all", false)}, {}, 0,
       R"(,"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"one"},"Navigability":"None","FilterRestrictions":{"Filterable":false}},)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"all"},"Navigability":"None","FilterRestrictions":{"Filterable":false},)"
       R"("SortRestrictions":{"Sortable":false},"TopSupported":false,"SkipSupported":false,"CountRestrictions":{"Countable":false}}]},)"
       R"("@Capabilities.ExpandRestrictions":{"Expandable":false,"NonExpandableProperties":[)"
       R"({"$NavigationPropertyPath":"one"},{"$NavigationPropertyPath":"all"}],"MaxLevels":0})"},
      {"one of two expands", {single("S", "one", false), single("S", "two", true)}, {}, 3,
       R"(,"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"one"},"Navigability":"None","FilterRestrictions":{"Filterable":false}},)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"two"},"Navigability":"Recursive","FilterRestrictions":{"Filterable":true}}]},)"
       R"("@Capabilities.ExpandRestrictions":{"Expandable":true,"NonExpandableProperties":[{"$NavigationPropertyPath":"one"}],"MaxLevels":3})"},
      {"a qualified expand restriction stays alone", {single("S", "one", true)},
       {{.term = "Capabilities.ExpandRestrictions", .qualifier = "Q", .value = Value::make_record({})}}, 8,
       R"(,"@Capabilities.ExpandRestrictions#Q":{},"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[)"
       R"({"NavigationProperty":{"$NavigationPropertyPath":"one"},"Navigability":"Recursive","FilterRestrictions":{"Filterable":true}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsdlSchema schema = schema_with({{.name = "S", .entity_type = "NS.T", .annotations = c.existing}});
    publish_capability_restrictions(schema, c.probes, c.depth);
    EXPECT_EQ(annotations_json(schema), c.expected);
  }
}

TEST(PublishCapabilityRestrictions, LeavesASchemaWithoutContainerAlone) {
  CsdlSchema schema;
  const std::vector<ProbeResult> probes = {single("S", "x", true)};
  publish_capability_restrictions(schema, probes, 8);
  EXPECT_EQ(schema, CsdlSchema{});
}

TEST(PublishChangeTracking, ReplacesTheUnqualifiedAnnotationOrAppendsOne) {
  const CsdlAnnotation model_build{.term = "Capabilities.ChangeTracking",
                                   .value = Value::make_record({{"Supported", Value::make_bool(false)}}),
                                   .annotations = {{.term = "Core.Description", .value = Value::make_string("kept")}}};
  CsdlAnnotation qualified = model_build;
  qualified.qualifier = "Q";
  CsdlSchema schema = schema_with({{.name = "Tracked", .entity_type = "NS.T", .annotations = {model_build}},
                                   {.name = "Untracked", .entity_type = "NS.T", .annotations = {model_build}},
                                   {.name = "Qualified", .entity_type = "NS.T", .annotations = {qualified}},
                                   {.name = "Bare", .entity_type = "NS.T"}});
  const TrackedSourceLookup tracked = [](std::string_view set) -> std::optional<std::vector<std::string>> {
    if (set == "Untracked") return std::nullopt;
    if (set == "Bare") return std::vector<std::string>{};
    return std::vector<std::string>{"id", "name"};
  };
  publish_change_tracking(schema, tracked);
  constexpr std::string_view computed =
      R"({"Supported":true,"FilterableProperties":[{"$PropertyPath":"id"},{"$PropertyPath":"name"}],"ExpandableProperties":[]})";
  EXPECT_EQ(annotations_json(schema, 0), fmt::format(R"(,"@Capabilities.ChangeTracking":{},"@Capabilities.ChangeTracking@Core.Description":"kept")", computed));
  EXPECT_EQ(annotations_json(schema, 1),
            R"(,"@Capabilities.ChangeTracking":{"Supported":false},"@Capabilities.ChangeTracking@Core.Description":"kept")");
  EXPECT_EQ(annotations_json(schema, 2),
            fmt::format(R"(,"@Capabilities.ChangeTracking#Q":{{"Supported":false}},"@Capabilities.ChangeTracking#Q@Core.Description":"kept",)"
                        R"("@Capabilities.ChangeTracking":{})",
                        computed));
  EXPECT_EQ(annotations_json(schema, 3),
            R"(,"@Capabilities.ChangeTracking":{"Supported":true,"FilterableProperties":[],"ExpandableProperties":[]})");
}

TEST(PublishChangeTracking, DoesNothingWithoutChangeTracking) {
  const CsdlSchema before = schema_with({{.name = "S", .entity_type = "NS.T"}});
  CsdlSchema schema = before;
  publish_change_tracking(schema, TrackedSourceLookup{});
  EXPECT_EQ(schema, before);
}

}  // namespace
}  // namespace vorel::metadata
