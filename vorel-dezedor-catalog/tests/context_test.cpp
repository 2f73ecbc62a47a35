#include <vorel/catalog/context.hpp>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

TEST(ContextValueType, ReadsTheDeclaredNames) {
  EXPECT_EQ(context_value_type("Edm.Int32"), ir::ScalarType::of(ir::ScalarKind::int64));
  EXPECT_EQ(context_value_type("Int16"), ir::ScalarType::of(ir::ScalarKind::int64));
  EXPECT_EQ(context_value_type("Decimal"), ir::ScalarType::decimal(std::nullopt, std::nullopt));
  EXPECT_EQ(context_value_type("Edm.Guid"), ir::ScalarType::of(ir::ScalarKind::guid));
  for (const std::string_view unknown : {"int64", "Double", "Edm.", "Edm.Edm.String", ""}) {
    EXPECT_EQ(context_value_type(unknown), std::nullopt) << unknown;
  }
}

TEST(CollectContextReferences, SkipsLiteralsAndContinuedNames) {
  const auto found = collect_context_references("context.tenant = 'context.other' and user.id eq owner");
  EXPECT_EQ(found.context, std::vector<std::string>{"tenant"});
  EXPECT_EQ(found.user, std::vector<std::string>{"id"});

  const auto none = collect_context_references("$context.a eq x.context.b or item/user.c eq 'it''s context.d'");
  EXPECT_TRUE(none.context.empty());
  EXPECT_TRUE(none.user.empty());

  const auto dotted = collect_context_references("context.a.b eq context.a.b and (user.é1 ne context.)");
  EXPECT_EQ(dotted.context, (std::vector<std::string>{"a.b", "a.b", ""}));
  EXPECT_EQ(dotted.user, std::vector<std::string>{"é1"});
}

}  // namespace
}  // namespace vorel::catalog
