#include <vorel/metadata/csdl.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

TEST(CsdlRecords, ACopySharesNothingWithItsSource) {
  CsdlAnnotation nested{.term = "Core.Description", .value = AnnotationValue::make_string("inner")};
  CsdlAnnotation annotation{
      .term = "Capabilities.CountRestrictions",
      .value = AnnotationValue::make_record({{"Countable", AnnotationValue::make_bool(true)}}, {nested}),
  };
  CsdlDocument document;
  document.schema.namespace_name = "Shop";
  document.schema.entity_types.push_back(
      {.name = "Orders", .key = {"id"}, .properties = {{.name = "id", .type = "Edm.Int32", .nullable = false}}});
  document.schema.entity_container = CsdlEntityContainer{.name = "Container"};
  document.schema.entity_container->entity_sets.push_back(
      {.name = "Orders", .entity_type = "Shop.Orders", .annotations = {annotation}});

  CsdlDocument copy = document;
  ASSERT_EQ(copy, document);
  copy.schema.entity_container->entity_sets[0].annotations[0].value.record_values[0].value =
      AnnotationValue::make_bool(false);
  EXPECT_NE(copy, document);
  EXPECT_TRUE(document.schema.entity_container->entity_sets[0].annotations[0].value.record_values[0].value.boolean);
}

TEST(AnnotationValue, EachMakerSetsItsKindAndPayload) {
  EXPECT_EQ(AnnotationValue::make_tag().kind, AnnotationValue::Kind::tag);
  EXPECT_EQ(AnnotationValue::make_number("1.5").text, "1.5");
  const AnnotationValue member = AnnotationValue::make_enum_member("Capabilities.NavigationType", "None");
  EXPECT_EQ(member.enum_type, "Capabilities.NavigationType");
  EXPECT_EQ(member.text, "None");
  EXPECT_NE(AnnotationValue::make_property_path("a"), AnnotationValue::make_navigation_property_path("a"));
  const AnnotationValue dynamic = AnnotationValue::make_dynamic(
      {.kind = CsdlDynamicExpression::Kind::logical_not,
       .operands = {{.kind = CsdlDynamicExpression::Kind::path, .text = "Done"}}});
  ASSERT_EQ(dynamic.expression.size(), 1u);
  EXPECT_EQ(dynamic.expression[0].operands[0].text, "Done");
}

}  // namespace
}  // namespace vorel::metadata
