#include <vorel/residual/regex_accept.hpp>

#include <deque>

#include <gtest/gtest.h>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::column;
using testing::Fixture;
using testing::row;
using Rows = std::vector<std::string>;

TEST(ResidualRegexAcceptance, AnswersWhetherAPatternTranslates) {
  struct Case {
    const char* pattern;
    bool accepted;
  };
  const Case cases[] = {
      {"^a.c$", true},
      {"(?<!b)a", false},  // look-around lies outside the subset
      {"a++", false},      // does not compile
      {"[a-z]+", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.pattern);
    EXPECT_EQ(regex_translates(test.pattern, ir::RegexSyntax::ecma_script, ir::CaseMode::sensitive), test.accepted);
  }
}

TEST(ResidualRegexAcceptance, CompilationRefusesConstructsButKeepsPatternsThatDoNotCompileForLater) {
  struct Case {
    const char* pattern;
    std::vector<Row> rows;
    Rows expected;
  };
  const Case cases[] = {
      {"(?<!b)a", {}, {"unsupported: regex construct outside the residual executor's EcmaScript subset: look-around"}},
      {"a++", {}, {}},
      {"a++", {row({"'a'"})},
       {"evaluation error: regex pattern does not compile as EcmaScript: a quantifier with nothing to repeat"}},
      {"^a", {row({"'ab'"}), row({"'ba'"})}, {"'ab'"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.pattern);
    Fixture f;
    const auto in = f.input(0, {column("s", "string")}, test.rows);
    const auto filter =
        f.add(ir::FilterNode{in, f.expr(std::string("(regex ecmascript cs $s '") + test.pattern + "')")});
    EXPECT_EQ(f.run(filter), test.expected);
  }
}

ir::PlanId vectors(Fixture& f, std::vector<Row> rows) {
  const auto in = f.input(0, {column("v", "collection<double>")}, std::move(rows));
  return f.add(ir::SearchNode{ir::SearchSpec{ir::VectorSearch{ir::VectorMetric::cosine, ir::SharedText("v"), {1, 0}}},
                              ir::SharedText("score"), in});
}

TEST(ResidualSearch, RefusesVectorsThatAreNullOrNotNumbers) {
  {
    Fixture f;
    EXPECT_EQ(f.run(vectors(f, {row({"null"})})), (Rows{"evaluation error: vector search over a null value"}));
  }
  {
    Fixture f;
    EXPECT_EQ(f.run(vectors(f, {row({"[double: 1.0d null]"})})),
              (Rows{"evaluation error: vector search over a collection with a null or non-number"}));
  }
  {
    Fixture f;
    auto result = f.run(vectors(f, {row({"[double: 0.0d 0.0d]"}), row({"[double: 2.0d 0.0d]"})}));
    EXPECT_EQ(result, (Rows{"[double: 0.0d 0.0d], NaNd", "[double: 2.0d 0.0d], 1.0d"}));
  }
}

TEST(ResidualUnion, BuildsEachInputOnlyWhenThePreviousOneEnded) {
  Fixture f;
  const auto a = f.input(0, {column("x", "int64")}, {row({"1"})});
  const auto b = f.input(1, {column("x", "int64")}, {row({"2"})});
  const auto c = f.add(ir::InputNode{{column("x", "int64")}, 9});  // nothing bound
  const auto root = f.add(ir::UnionNode{{a, b, c}});
  EXPECT_EQ(f.run(root), (Rows{"1", "2", "internal error at plan#2: no rows bound to input#9"}));
}

class VectorStream final : public RowStream {
 public:
  explicit VectorStream(std::deque<RowItem> items) : items_(std::move(items)) {}
  std::optional<RowItem> next() override {
    if (items_.empty()) return std::nullopt;
    RowItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::deque<RowItem> items_;
};

struct StreamCase {
  const char* what;
  std::deque<RowItem> items;
  Rows expected;
};

TEST(ResidualStreamedInput, PassesRowsUntilTheTrailer) {
  std::deque<RowItem> ended;
  ended.emplace_back(row({"1"}));
  ended.emplace_back(Trailer{std::uint64_t(7), {}, {}});
  std::deque<RowItem> cut;
  cut.emplace_back(row({"1"}));
  std::deque<RowItem> failed;
  failed.emplace_back(ir::ExecError(ir::ExecError::Timeout{}));
  StreamCase cases[] = {
      {"rows then the trailer", std::move(ended), {"1"}},
      {"a stream that stops without its trailer", std::move(cut),
       {"1", "internal error at plan#0: the row stream of input#3 ended without a trailer"}},
      {"a producer's timeout becomes the deadline error", std::move(failed), {"request deadline exceeded"}},
  };
  for (auto& test : cases) {
    SCOPED_TRACE(test.what);
    Fixture f;
    const auto in = f.add(ir::InputNode{{column("x", "int64")}, 3});
    auto program = f.compile(in);
    ASSERT_TRUE(program.has_value());
    auto ctx = context_from_request(f.provider, f.request);
    ASSERT_TRUE(ctx.has_value());
    ctx->streamed[3].producer = std::make_unique<VectorStream>(std::move(test.items));
    auto op = build_operator(*program, in, {}, *ctx);
    ASSERT_TRUE(op.has_value());
    Rows rows;
    for (;;) {
      auto next = (*op)->next(*ctx);
      if (!next) {
        rows.push_back(next.error().text());
        break;
      }
      if (!*next) break;
      rows.push_back(testing::row_text((*next)->values));
    }
    EXPECT_EQ(rows, test.expected);
    // A streamed Input opens once only.
    auto again = build_operator(*program, in, {}, *ctx);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().text(), "internal error at plan#0: streamed input#3 opened twice or under a correlation");
  }
}

TEST(ResidualStreamedInput, CannotBeReadAsAWhole) {
  Fixture f;
  const auto in = f.add(ir::InputNode{{column("x", "int64")}, 3});
  auto program = f.compile(in);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  ctx->streamed[3].producer = std::make_unique<VectorStream>(std::deque<RowItem>{});
  auto rows = node_rows(*ctx, **program, in);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().text(), "internal error at plan#0: input#3 is streamed and cannot be read as a whole");
}

TEST(ResidualRefusals, NodesThatCannotProduceRowsAreNamed) {
  Fixture f;
  const auto native = f.add(ir::NativeNode{ir::SourceRef{ir::SharedText("People"), ir::SharedText("pg")}, {}, {}});
  auto program = f.compile(native);
  if (!program) GTEST_SKIP() << program.error().text();
  auto ctx = context_from_request(f.provider, f.request);
  auto op = build_operator(*program, native, {}, *ctx);
  ASSERT_FALSE(op.has_value());
  EXPECT_EQ(op.error().text(),
            "unsupported: native source People@pg: the residual executor cannot run a backend's native query");
}

TEST(ResidualSetUp, TheLastBindingOfAnInputWinsAndAloneIsCharged) {
  ResidualRequest request;
  request.inputs.push_back(RequestInput{5, {row({"1"}), row({"2"}), row({"3"})}, std::nullopt, {}});
  request.inputs.push_back(RequestInput{5, {row({"9"})}, std::uint64_t(40), {}});
  request.limits.residual_rows = 1;
  auto ctx = context_from_request(nullptr, request);
  ASSERT_TRUE(ctx.has_value()) << ctx.error().text();
  EXPECT_EQ(ctx->held_rows, 1u);
  EXPECT_EQ(ctx->inputs.at(5).rows->size(), 1u);
  EXPECT_EQ(ctx->input_counts.at(5), std::optional<std::uint64_t>(40));
}

TEST(ResidualSetUp, ExpandCountsReachTheRowsTheyBelongTo) {
  Fixture f;
  const auto in = f.input(0, {column("x", "int64")}, {row({"1"}), row({"2"})});
  f.request.inputs[0].expand_counts = {ExpandCount{{1, 4}, 9, 3}, ExpandCount{{}, 5, 3}, ExpandCount{{1}, 2, 6}};
  auto program = f.compile(in);
  ASSERT_TRUE(program.has_value());
  auto ctx = context_from_request(f.provider, f.request);
  ASSERT_TRUE(ctx.has_value());
  auto op = build_operator(*program, in, {}, *ctx);
  ASSERT_TRUE(op.has_value());
  auto first = (*op)->next(*ctx);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->extras, nullptr);
  auto second = (*op)->next(*ctx);
  ASSERT_TRUE(second.has_value() && second->has_value());
  ASSERT_NE((*second)->extras, nullptr);
  EXPECT_EQ((*second)->extras->expand_counts, (std::vector<ExpandCount>{ExpandCount{{4}, 9, 3}, ExpandCount{{}, 2, 6}}));
}

TEST(ResidualProgramSets, TouchedEntitySetsAreOrderedAndDistinct) {
  Fixture f;
  f.provider->add("B", {column("x", "int64")}, {});
  f.provider->add("A", {column("x", "int64")}, {});
  const auto b = f.scan("B");
  const auto a = f.scan("A");
  const auto again = f.scan("B");
  const auto root = f.add(ir::UnionNode{{b, a, again}});
  const auto sets = touched_entity_sets(f.plan, root);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].set.view(), "A");
  EXPECT_EQ(sets[1].set.view(), "B");
}

}  // namespace
}  // namespace vorel::residual
