#include <vorel/sql/walk_statements.hpp>

#include <gtest/gtest.h>

#include "lower_fixture.hpp"

namespace {

using namespace vorel::sql;
using vorel::sql::testing::Fixture;

struct WalkFixture : Fixture {
  vorel::ir::PlanColumns row_types;
  vorel::ir::PlanId walk(vorel::ir::PlanId start, const char* key) {
    vorel::ir::TraverseNode node;
    node.hierarchy = scan("People");
    node.start = start;
    node.spec->key = vorel::ir::SharedText(key);
    return add(std::move(node));
  }
};

// Registers one statement named after the walk's key.
const WalkRenderer renderer = [](LowerCtx&, const vorel::ir::TraverseNode& walk, std::vector<Statement>& side) -> SqlResult<Statement> {
  if (walk.spec->key.view() == "bad") return std::unexpected(SqlError::unsupported("this walk"));
  side.push_back(Statement::from_string(std::string(walk.spec->key.view())));
  return Statement::from_str("SELECT 1");
};

std::vector<std::string> texts(const std::vector<Statement>& statements) {
  std::vector<std::string> out;
  for (const auto& s : statements) out.push_back(s.debug_text());
  return out;
}

TEST(CollectWalkStatements, InWalkOrderLeavingEarlierOnes) {
  WalkFixture f;
  auto inner = f.walk(f.scan("People"), "first");
  auto outer = f.walk(inner, "second");
  f.target.dialect = &postgres_dialect();
  LowerCtx ctx(f.target, f.plan, f.row_types, f.tables, f.facts);
  std::vector<Statement> side = {Statement::from_str("earlier")};
  auto got = collect_walk_statements(ctx, outer, side, renderer);
  ASSERT_TRUE(got) << got.error().text();
  // Pre-order from the write's node: the outer walk first.
  EXPECT_EQ(texts(*got), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(texts(side), (std::vector<std::string>{"earlier"}));

  auto plain = f.scan("People");
  auto none = collect_walk_statements(ctx, plain, side, nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(side.size(), 1u);
}

TEST(CollectWalkStatements, ErrorsStopAtOnce) {
  WalkFixture f;
  auto bad = f.walk(f.scan("People"), "bad");
  f.target.dialect = &postgres_dialect();
  LowerCtx ctx(f.target, f.plan, f.row_types, f.tables, f.facts);
  std::vector<Statement> side;
  auto got = collect_walk_statements(ctx, bad, side, renderer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), SqlError::unsupported("this walk"));
  auto unrendered = collect_walk_statements(ctx, bad, side, nullptr);
  ASSERT_FALSE(unrendered);
  EXPECT_EQ(unrendered.error(), SqlError::unsupported("a hierarchy walk in a write on this database"));
}

}  // namespace
