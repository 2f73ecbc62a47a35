#include <vorel/catalog/set_settings.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::catalog {
namespace {

std::vector<SharedText> names(std::initializer_list<std::string_view> texts) {
  std::vector<SharedText> out;
  for (std::string_view text : texts) out.emplace_back(text);
  return out;
}

TEST(FindColumnDefault, CopiesTheFirstDefaultOfTheProperty) {
  const std::vector<std::pair<SharedText, ir::Value>> defaults = {
      {SharedText("status"), ir::Value::string("new")},
      {SharedText("priority"), ir::Value::null()},
      {SharedText("status"), ir::Value::string("old")},
  };
  EXPECT_EQ(find_column_default(defaults, "status"), ir::Value::string("new"));
  // A null default is a default, unlike an absent one.
  const auto priority = find_column_default(defaults, "priority");
  ASSERT_TRUE(priority.has_value());
  EXPECT_TRUE(priority->is_null());
  EXPECT_EQ(find_column_default(defaults, "id"), std::nullopt);
}

TEST(FindServerSetKind, GivesTheKindOfTheFirstEntry) {
  const std::vector<std::pair<SharedText, ServerSetKind>> server_set = {
      {SharedText("createdBy"), ServerSetKind::creator},
      {SharedText("changedAt"), ServerSetKind::modifier_timestamp},
      {SharedText("createdBy"), ServerSetKind::modifier},
  };
  EXPECT_EQ(find_server_set_kind(server_set, "createdBy"), ServerSetKind::creator);
  EXPECT_EQ(find_server_set_kind(server_set, "changedAt"), ServerSetKind::modifier_timestamp);
  EXPECT_EQ(find_server_set_kind(server_set, "version"), std::nullopt);
}

TEST(ColumnFactsOf, PointsAtTheFirstFactsOfTheProperty) {
  const std::vector<std::pair<SharedText, ColumnFacts>> facts = {
      {SharedText("price"), {.decimal_places = 2, .digits = 8}},
      {SharedText("placed"), {.fractional_digits = 3, .years = std::pair{1900, 2100}}},
      {SharedText("price"), {.decimal_places = 4}},
  };
  const ColumnFacts* price = column_facts_of(facts, "price");
  ASSERT_EQ(price, &facts[0].second);
  EXPECT_EQ(price->decimal_places, 2u);
  EXPECT_EQ(column_facts_of(facts, "placed")->years, (std::pair{1900, 2100}));
  EXPECT_EQ(column_facts_of(facts, "Price"), nullptr);
}

TEST(NonInsertableProperties, ListsComputedThenTheNotOnCreateOnesNotComputed) {
  struct Case {
    std::vector<SharedText> computed, not_on_create, expected;
  };
  const Case cases[] = {
      {names({}), names({}), names({})},
      {names({"total", "id"}), names({}), names({"total", "id"})},
      {names({}), names({"createdAt"}), names({"createdAt"})},
      {names({"total", "id"}), names({"id", "createdAt", "total", "status"}),
       names({"total", "id", "createdAt", "status"})},
  };
  for (const auto& [computed, not_on_create, expected] : cases) {
    EntitySet set = EntitySet::make(SharedText("Orders"), SharedText("main"));
    set.computed_properties = computed;
    set.not_on_create_properties = not_on_create;
    EXPECT_EQ(non_insertable_properties(set), expected);
  }
}

}  // namespace
}  // namespace vorel::catalog
