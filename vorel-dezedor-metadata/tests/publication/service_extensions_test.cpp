#include <vorel/metadata/service_extensions.hpp>

#include <algorithm>

#include <gtest/gtest.h>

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
  publish_service_extensions(document, settings);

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
  publish_service_extensions(document, {});
  EXPECT_EQ(document.schema.entity_container->annotations.size(), 2u);

  CsdlDocument bare;
  publish_service_extensions(bare, {{{"tenant", ir::ScalarType::of(ir::ScalarKind::string)}}, "People"});
  EXPECT_EQ(bare, CsdlDocument{});
}

}  // namespace
}  // namespace vorel::metadata
