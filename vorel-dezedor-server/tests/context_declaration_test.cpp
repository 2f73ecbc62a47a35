#include "service_build/context_declaration.hpp"

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

TEST(ContextDeclaration, TypesByNameWithEveryIntegerAsInt64) {
  struct Case {
    std::string_view text;
    std::optional<ir::ScalarKind> kind;
  };
  constexpr Case cases[] = {
      {"Edm.Int32", ir::ScalarKind::int64}, {"Byte", ir::ScalarKind::int64},     {"Int64", ir::ScalarKind::int64},
      {"Edm.Guid", ir::ScalarKind::guid},   {"Decimal", ir::ScalarKind::decimal}, {"Date", ir::ScalarKind::date},
      {"int64", std::nullopt},              {"Double", std::nullopt},            {"DateTimeOffset", std::nullopt},
      {"Edm.", std::nullopt},               {"Edm.Edm.String", std::nullopt},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    const auto type = parse_context_value_type(text);
    ASSERT_EQ(type.has_value(), kind.has_value());
    if (type) {
      EXPECT_EQ(type->kind, *kind);
    }
  }
}

TEST(ContextDeclaration, DeclaresInNameOrderAndRefusesTheFirstUnknownType) {
  config::ContextSection section;
  section.values["b"] = {.type = "String", .required = true};
  section.values["a"] = {.type = "Edm.Int16", .authorise = config::AuthoriseSection{"Tenants", "id eq $value"}};
  auto declaration = build_context_declaration(section);
  ASSERT_TRUE(declaration.has_value()) << declaration.error();
  ASSERT_EQ(declaration->values.size(), 2U);
  EXPECT_EQ(declaration->values[0].name, "a");
  EXPECT_EQ(declaration->values[0].type.kind, ir::ScalarKind::int64);
  ASSERT_TRUE(declaration->values[0].authorise.has_value());
  EXPECT_EQ(declaration->values[0].authorise->set, "Tenants");
  EXPECT_TRUE(declaration->values[1].required);
  EXPECT_FALSE(declaration->user_source.has_value());

  section.user_source = config::UserSourceSection{.set = "Users", .subject = "login", .required = true};
  section.values["c"] = {.type = "int64"};
  section.values["d"] = {.type = "Double"};
  auto refused = build_context_declaration(section);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "context.values.c.type: `int64` is not one of String, Int64, Decimal, Boolean, Guid, Date");

  section.values.erase("c");
  section.values.erase("d");
  auto with_source = build_context_declaration(section);
  ASSERT_TRUE(with_source.has_value());
  ASSERT_TRUE(with_source->user_source.has_value());
  EXPECT_EQ(with_source->user_source->set, "Users");
}

}  // namespace
}  // namespace vorel::server::service_build
