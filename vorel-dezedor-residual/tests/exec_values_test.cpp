#include <vorel/residual/compare.hpp>
#include <vorel/residual/key_value.hpp>
#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/accumulator.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::value;
constexpr std::uint8_t cs = 0, ascii_ci = 1, ci = 2, none = 255;

std::string order_text(const Result<PartialOrdering>& order) {
  if (!order) return order.error().text();
  switch (*order) {
    case PartialOrdering::less: return "less";
    case PartialOrdering::equal: return "equal";
    case PartialOrdering::greater: return "greater";
    case PartialOrdering::unordered: return "unordered";
  }
  return "?";
}

struct CompareCase {
  const char* left;
  const char* right;
  std::uint8_t mode;
  const char* values;  // compare_values
  const char* total;   // compare_total
};

const CompareCase compare_cases[] = {
    {"9007199254740993", "9007199254740992.0d", none, "equal", "equal"},
    {"9007199254740993", "9007199254740992m", none, "greater", "greater"},
    {"-1", "uint128'0'", none, "less", "less"},
    {"uint128'18446744073709551616'", "9223372036854775807", none, "greater", "greater"},
    {"1.0m", "1.00m", none, "equal", "equal"},
    {"-0.0m", "0", none, "equal", "equal"},
    {"-0.5m", "-0.01m", none, "less", "less"},
    {"79228162514264337593543950335m", "0.0000000000000000000000000001m", none, "greater", "greater"},
    {"-0.0d", "0.0d", none, "equal", "equal"},
    {"NaNd", "NaNd", none, "unordered", "equal"},
    {"NaNd", "1e308d", none, "unordered", "greater"},
    {"3", "NaNd", none, "unordered", "less"},
    {"uint128'1'", "1.0d", none,
     "evaluation error: cannot compare uint128 with double (the typing pass should have rejected this)",
     "evaluation error: cannot compare uint128 with double (the typing pass should have rejected this)"},
    {"'a'", "'a'", none, "evaluation error: a string comparison without a collation reached the executor",
     "evaluation error: a string comparison without a collation reached the executor"},
    {"'B'", "'a'", cs, "less", "less"},
    {"'B'", "'a'", ascii_ci, "greater", "greater"},
    {"'É'", "'é'", ascii_ci, "less", "less"},
    {"'É'", "'é'", ci, "equal", "equal"},
    {"'ab'", "'abc'", ci, "less", "less"},
    {"binary''", "binary'00'", none, "less", "less"},
    {"binary'0102'", "binary'01'", none, "greater", "greater"},
    {"datetimeoffset'2024-01-01T10:00:00+02:00'", "datetimeoffset'2024-01-01T08:00:00Z'", none, "equal", "equal"},
    {"enum'Ns.Color:2'", "enum'Ns.Color:1'", none, "greater", "greater"},
    {"enum'Ns.Color:1'", "enum'Ns.Size:1'", none,
     "evaluation error: cannot compare enum<Ns.Color> with enum<Ns.Size> (the typing pass should have rejected this)",
     "evaluation error: cannot compare enum<Ns.Color> with enum<Ns.Size> (the typing pass should have rejected this)"},
    {"date'2024-01-01'", "timeofday'10:00:00'", none,
     "evaluation error: cannot compare date with timeofday (the typing pass should have rejected this)",
     "evaluation error: cannot compare date with timeofday (the typing pass should have rejected this)"},
};

TEST(ResidualCompare, OrdersValuesAcrossKindsAndCaseModes) {
  for (const auto& test : compare_cases) {
    SCOPED_TRACE(std::string(test.left) + " vs " + test.right);
    const ir::Value a = value(test.left), b = value(test.right);
    EXPECT_EQ(order_text(compare_values(a, b, test.mode)), test.values);
    EXPECT_EQ(order_text(compare_total(a, b, test.mode)), test.total);
  }
}

TEST(ResidualCompare, KeyRowsPlaceNullsAbsolutelyAndReverseOnlyValues) {
  const std::vector<ir::Value> null_row{ir::Value::null()}, one{ir::Value::int64(1)}, nan{ir::Value::double_(NAN)};
  const KeyOrder desc_last{.descending = true, .nulls_last = true};
  const KeyOrder desc_first{.descending = true, .nulls_last = false};
  const KeyOrder asc{};
  EXPECT_EQ(order_text(compare_key_rows(null_row, one, std::span(&desc_last, 1))), "greater");
  EXPECT_EQ(order_text(compare_key_rows(null_row, one, std::span(&desc_first, 1))), "less");
  EXPECT_EQ(order_text(compare_key_rows(nan, one, std::span(&asc, 1))), "greater");
  EXPECT_EQ(order_text(compare_key_rows(nan, one, std::span(&desc_first, 1))), "less");
  EXPECT_EQ(order_text(compare_key_rows(one, one, {})), "equal");
}

TEST(ResidualCompare, ASortReturnsTheFirstFailedComparisonAndKeepsTiesInOrder) {
  const KeyOrder asc{};
  std::vector<std::vector<ir::Value>> rows{{ir::Value::int64(2)}, {ir::Value::string("x")}, {ir::Value::int64(1)}};
  auto sorted = sort_by_key_rows(rows, [](const auto& r) { return std::span<const ir::Value>(r); }, std::span(&asc, 1));
  ASSERT_FALSE(sorted.has_value());
  EXPECT_EQ(sorted.error().code(), ErrorCode::evaluation);

  std::vector<std::pair<std::vector<ir::Value>, int>> ties{{{ir::Value::int64(1)}, 0}, {{ir::Value::int64(0)}, 1},
                                                          {{ir::Value::int64(1)}, 2}, {{ir::Value::int64(0)}, 3}};
  const KeyOrder desc{.descending = true};
  ASSERT_TRUE(sort_by_key_rows(ties, [](const auto& e) { return std::span<const ir::Value>(e.first); }, std::span(&desc, 1)));
  std::vector<int> order;
  for (const auto& entry : ties) order.push_back(entry.second);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3}));
}

std::optional<KeyValue> key_of(std::string_view text, std::uint8_t mode = none, bool doubles = false, bool nulls = false) {
  auto key = key_of_value(value(text), mode, doubles, nulls);
  EXPECT_TRUE(key.has_value()) << text;
  return key ? *key : std::nullopt;
}

struct KeyCase {
  const char* a;
  const char* b;
  std::uint8_t mode;
  bool doubles;
  bool equal;
};

const KeyCase key_cases[] = {
    {"5", "5.00m", none, false, true},
    {"5", "uint128'5'", none, false, true},
    {"5", "5.0d", none, false, false},
    {"5", "5.0d", none, true, true},
    {"5.00m", "5.0d", none, true, true},
    {"uint128'5'", "5.0d", none, true, false},
    {"0.10m", "0.1m", none, false, true},
    {"10m", "1m", none, false, false},
    {"-0.0d", "0.0d", none, false, true},
    {"'ABC'", "'abc'", ci, false, true},
    {"'É'", "'é'", ascii_ci, false, false},
    {"'a'", "'A'", none, false, false},
    {"datetimeoffset'2024-01-01T10:00:00+02:00'", "datetimeoffset'2024-01-01T08:00:00Z'", none, false, true},
    {"uint128'170141183460469231731687303715884105727'", "uint128'170141183460469231731687303715884105728'", none, false,
     false},
};

TEST(ResidualKeyValues, EqualKeysAreEqualAndHashEqually) {
  const KeyValueHash hash;
  for (const auto& test : key_cases) {
    SCOPED_TRACE(std::string(test.a) + " vs " + test.b);
    const auto a = key_of(test.a, test.mode, test.doubles), b = key_of(test.b, test.mode, test.doubles);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(key_values_equal(*a, *b), test.equal);
    if (test.equal) {
      EXPECT_EQ(hash(*a), hash(*b));
    }
  }
}

TEST(ResidualKeyValues, NullsAndNaNHaveKeysOnlyWhenNullsAreKept) {
  EXPECT_FALSE(key_of("null").has_value());
  EXPECT_FALSE(key_of("NaNd").has_value());
  const auto nan = key_of("NaNd", none, false, true);
  ASSERT_TRUE(nan.has_value());
  EXPECT_EQ(nan->narrow, 0x7FF8000000000000ULL);
  const auto large = key_of("uint128'170141183460469231731687303715884105728'");
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->tag, KeyTag::large_uint128);
  auto json = key_of_value(value("json'{}'"), none, false, true);
  ASSERT_FALSE(json.has_value());
  EXPECT_EQ(json.error().text(), "evaluation error: json values cannot be keys");
}

TEST(ResidualKeyHash, ListsHashTheirLengthAndSeparateTexts) {
  const KeyListHash hash;
  const KeyValue null_key;
  EXPECT_NE(hash(KeyList{null_key}), hash(KeyList{}));
  const auto text = [](std::string_view t) { return *key_of(std::string("'") + std::string(t) + "'"); };
  EXPECT_NE(hash(KeyList{text("ab"), text("c")}), hash(KeyList{text("a"), text("bc")}));
  // Each table takes its own keys.
  const KeyListHash other;
  EXPECT_TRUE(hash.keys.k0 != other.keys.k0 || hash.keys.k1 != other.keys.k1);
}

struct AccumulatorCase {
  const char* what;
  ir::MeasureFn::Kind kind;
  std::vector<const char*> values;
  const char* expected;
  std::uint8_t mode = none;
  bool distinct = false;
};

const AccumulatorCase accumulator_cases[] = {
    {"avg of 3 and 4", ir::MeasureFn::Kind::avg, {"3", "4"}, "3.5m"},
    {"avg of 2 and 4", ir::MeasureFn::Kind::avg, {"2", "4"}, "3m"},
    {"avg of 1, 2, 2", ir::MeasureFn::Kind::avg, {"1", "2", "2"}, "1.6666666666666666666666666667m"},
    {"avg of decimals drops trailing zeros", ir::MeasureFn::Kind::avg, {"1.10m", "1.30m"}, "1.2m"},
    {"sum of decimals keeps its scale", ir::MeasureFn::Kind::sum, {"1.10m", "1.30m"}, "2.40m"},
    {"int64 sum overflow", ir::MeasureFn::Kind::sum, {"9223372036854775807", "1"},
     "evaluation error: int64 overflow in sum"},
    {"avg does not overflow where sum does", ir::MeasureFn::Kind::avg, {"9223372036854775807", "1"},
     "4611686018427387904m"},
    {"an int64 sum refuses a decimal", ir::MeasureFn::Kind::sum, {"1", "1.5m"}, "evaluation error: sum over decimal"},
    {"a decimal sum takes an int64", ir::MeasureFn::Kind::sum, {"1.5m", "1"}, "2.5m"},
    {"double sum overflow from finite inputs", ir::MeasureFn::Kind::sum, {"1e308d", "1e308d"},
     "evaluation error: double overflow"},
    {"an infinity passes through a double sum", ir::MeasureFn::Kind::sum, {"1e308d", "INFd"}, "INFd"},
    {"min under ci keeps the first of equals", ir::MeasureFn::Kind::min, {"'b'", "'A'", "'a'"}, "'A'", ci},
    {"max under cs", ir::MeasureFn::Kind::max, {"'b'", "'A'", "'a'"}, "'b'", cs},
    {"distinct count across numeric kinds", ir::MeasureFn::Kind::count, {"1", "1.0m", "1"}, "1", none, true},
    {"distinct count under ci", ir::MeasureFn::Kind::count, {"'A'", "'a'"}, "1", ci, true},
    {"count over nulls only", ir::MeasureFn::Kind::count, {"null", "null"}, "0"},
    {"sum over nulls only", ir::MeasureFn::Kind::sum, {"null"}, "null"},
    {"concat in offered order skips nulls", ir::MeasureFn::Kind::concat, {"'b'", "null", "'a'"}, "'b, a'"},
    {"concat over an integer", ir::MeasureFn::Kind::concat, {"5"}, "evaluation error: concat over int64"},
    {"first keeps a leading null", ir::MeasureFn::Kind::first, {"null", "'x'"}, "null"},
    {"avg over uint128", ir::MeasureFn::Kind::avg, {"uint128'1'"},
     "evaluation error: avg over uint128 (the typing pass should have rejected this)"},
};

TEST(ResidualAccumulator, ComputesEachMeasureExactly) {
  for (const auto& test : accumulator_cases) {
    SCOPED_TRACE(test.what);
    ir::MeasureFn function{test.kind, ir::SharedText(", ")};
    Accumulator accumulator(function, test.mode, true, test.distinct);
    std::string outcome;
    for (const char* text : test.values) {
      if (auto added = accumulator.add(value(text), {}); !added) {
        outcome = added.error().text();
        break;
      }
    }
    if (outcome.empty()) {
      auto result = accumulator.result({});
      outcome = result ? result->text() : result.error().text();
    }
    EXPECT_EQ(outcome, test.expected);
  }
}

TEST(ResidualAccumulator, OrderedConcatAndFirstSortTheirKeptValuesAndCanBeReadTwice) {
  ir::MeasureFn concat{ir::MeasureFn::Kind::concat, ir::SharedText(", ")};
  Accumulator accumulator(concat, cs, true, false);
  for (const char* text : {"'b'", "null", "'a'"}) ASSERT_TRUE(accumulator.add(value(text), {value(text)}));
  const KeyOrder asc{.case_mode = cs};
  EXPECT_EQ(accumulator.result(std::span(&asc, 1))->text(), "'a, b'");
  EXPECT_EQ(accumulator.result(std::span(&asc, 1))->text(), "'a, b'");
  ASSERT_TRUE(accumulator.add(value("'0'"), {value("'0'")}));
  EXPECT_EQ(accumulator.result(std::span(&asc, 1))->text(), "'0, a, b'");

  ir::MeasureFn first{ir::MeasureFn::Kind::first, {}};
  Accumulator firsts(first, cs, true, true);
  for (const char* text : {"null", "'x'"}) ASSERT_TRUE(firsts.add(value(text), {value(text)}));
  const KeyOrder nulls_last{.nulls_last = true, .case_mode = cs};
  EXPECT_EQ(firsts.result(std::span(&asc, 1))->text(), "null");
  EXPECT_EQ(firsts.result(std::span(&nulls_last, 1))->text(), "'x'");
}

}  // namespace
}  // namespace vorel::residual
