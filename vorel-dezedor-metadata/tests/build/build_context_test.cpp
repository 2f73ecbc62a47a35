#include <vorel/metadata/build_context.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

TEST(ServiceSettings, StartsWithTheDefaultsTheStagesRelyOn) {
  const ServiceSettings settings;
  EXPECT_EQ(settings.container_name, "Container");
  EXPECT_EQ(settings.default_text.view(), "residual");
  EXPECT_EQ(settings.rule_validation, 5u);
  EXPECT_TRUE(settings.attribute_annotations);
}

TEST(SetFactsEntry, CreatesAnEmptyEntryOnceAndKeepsWhatWasAdded) {
  const ServiceSettings settings;
  BuildContext context(settings);
  set_facts_entry(context, "Orders").owned_navigations.emplace_back(std::string("lines"));
  EXPECT_EQ(set_facts_entry(context, "Orders").owned_navigations.size(), 1u);
  EXPECT_TRUE(set_facts_entry(context, "Lines").owned_navigations.empty());
  EXPECT_EQ(context.set_facts.size(), 2u);
}

TEST(FieldTypeTable, InsertReplacesAndLooksUpByBothTexts) {
  FieldTypeTable table;
  insert_field_type(table, "Orders", "id", "Edm.Int32");
  insert_field_type(table, "Orders", "id", "Edm.Int64");
  insert_field_type(table, "Order", "sid", "Edm.String");
  ASSERT_NE(find_field_type(table, "Orders", "id"), nullptr);
  EXPECT_EQ(*find_field_type(table, "Orders", "id"), "Edm.Int64");
  EXPECT_EQ(find_field_type(table, "Order", "id"), nullptr);
  EXPECT_EQ(table.begin()->first.first, "Order");  // byte order of the source, then the field
}

}  // namespace
}  // namespace vorel::metadata
