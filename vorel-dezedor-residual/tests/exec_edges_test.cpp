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

}  // namespace
}  // namespace vorel::residual
