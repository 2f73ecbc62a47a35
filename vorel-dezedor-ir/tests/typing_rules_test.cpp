#include <vorel/ir/typing_rules.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>

namespace vorel::ir {
namespace {

IrType type(std::string_view word) {
  auto parsed = text::parse_type(word);
  EXPECT_TRUE(parsed.has_value()) << word;
  return parsed.value_or(IrType::null());
}

std::vector<IrType> types(const std::vector<std::string_view>& words) {
  std::vector<IrType> out;
  for (auto word : words) out.push_back(type(word));
  return out;
}

template <class R>
std::string outcome(const R& result) {
  if (!result) return "error: " + result.error().text();
  if constexpr (std::is_same_v<typename R::value_type, bool>) {
    return *result ? "strings" : "ok";
  } else {
    return result->text();
  }
}

TEST(TypingRules, ArithmeticTypes) {
  const std::tuple<ArithOp, const char*, const char*, const char*> cases[] = {
      {ArithOp::add, "int64", "int64", "int64"},
      {ArithOp::add, "int64", "decimal<10,2>", "decimal"},
      {ArithOp::add, "decimal", "int64", "decimal"},
      {ArithOp::mul, "int64", "double", "double"},
      {ArithOp::div_by, "int64", "int64", "double"},
      {ArithOp::div, "int64", "int64", "int64"},
      {ArithOp::add, "null", "decimal<5,1>", "decimal<5,1>"},
      {ArithOp::div_by, "null", "int64", "double"},
      {ArithOp::add, "null", "null", "null"},
      {ArithOp::add, "uint128", "int64", "uint128"},
      {ArithOp::div_by, "uint128", "int64", "-"},
      {ArithOp::add, "uint128", "double", "-"},
      {ArithOp::add, "datetimeoffset", "duration", "datetimeoffset"},
      {ArithOp::add, "duration", "datetimeoffset", "-"},
      {ArithOp::sub, "datetimeoffset", "datetimeoffset", "duration"},
      {ArithOp::sub, "date", "datetimeoffset", "-"},
      {ArithOp::sub, "date", "date", "duration"},
      {ArithOp::add, "date", "null", "date"},
      {ArithOp::add, "null", "date", "-"},
      {ArithOp::sub, "null", "date", "duration"},
      {ArithOp::add, "null", "duration", "duration"},
      {ArithOp::mul, "int64", "duration", "duration"},
      {ArithOp::div, "duration", "int64", "duration"},
      {ArithOp::div, "int64", "duration", "-"},
      {ArithOp::mod, "duration", "int64", "-"},
      {ArithOp::mod, "int64", "double", "double"},
      {ArithOp::add, "string", "string", "-"},
      {ArithOp::add, "collection<int64>", "int64", "-"},
  };
  for (const auto& [op, left, right, expected] : cases) {
    const auto result = typing::arith_type(op, type(left), type(right));
    EXPECT_EQ(result ? result->text() : "-", expected) << op_name(op) << ' ' << left << ' ' << right;
  }
}

TEST(TypingRules, Comparability) {
  const std::tuple<const char*, const char*, bool, const char*> cases[] = {
      {"binary", "binary", false, "ok"},
      {"binary", "binary", true, "error: binary has no ordering"},
      {"binary", "null", true, "error: binary has no ordering"},
      {"json", "json", false, "error: cannot compare json with json"},
      {"int64", "string", false, "error: cannot compare int64 with string"},
      {"int64", "uint128", false, "ok"},
      {"decimal<10,2>", "double", true, "ok"},
      {"string", "string", true, "strings"},
      {"string", "null", false, "ok"},
      {"null", "null", true, "ok"},
      {"enum<A>", "enum<A>", true, "ok"},
      {"enum<A>", "enum<B>", false, "error: cannot compare enum<A> with enum<B>"},
      {"enum<A>", "int64", false, "error: cannot compare enum<A> with int64"},
      {"struct<R>", "null", false, "error: cannot compare struct<R> with null"},
      {"collection<int64>", "collection<int64>", false, "error: cannot compare collection<int64> with collection<int64>"},
      {"date", "date", true, "ok"},
  };
  for (const auto& [left, right, ordered, expected] : cases) {
    EXPECT_EQ(outcome(typing::compare_types(type(left), type(right), ordered)), expected) << left << ' ' << right;
  }
}

TEST(TypingRules, FunctionSignatures) {
  const std::tuple<Function, std::vector<std::string_view>, const char*> cases[] = {
      {Function::substring, {"string", "int64", "int64", "int64"}, "error: `substring` takes 2 or 3 argument(s), found 4"},
      {Function::substring, {"string", "string"}, "error: `substring` is not defined for (string, string)"},
      {Function::substring, {"collection<int64>", "int64"}, "collection<int64>"},
      {Function::now, {"int64"}, "error: `now` takes 0 argument(s), found 1"},
      {Function::now, {}, "datetimeoffset"},
      {Function::round, {"int64"}, "decimal"},
      {Function::round, {"double"}, "double"},
      {Function::round, {"null"}, "null"},
      {Function::round, {"int64", "int64"}, "error: `round` takes 1 argument(s), found 2"},
      {Function::year, {"date"}, "int64"},
      {Function::year, {"datetimeoffset"}, "int64"},
      {Function::year, {"timeofday"}, "error: `year` is not defined for (timeofday)"},
      {Function::hour, {"timeofday"}, "int64"},
      {Function::fractionalseconds, {"datetimeoffset"}, "decimal"},
      {Function::totalseconds, {"duration"}, "decimal"},
      {Function::has, {"enum<Color>", "enum<Color>"}, "boolean"},
      {Function::has, {"null", "enum<Color>"}, "boolean"},
      {Function::has, {"null", "null"}, "error: `has` is not defined for (null, null)"},
      {Function::concat, {"null", "null"}, "string"},
      {Function::concat, {"collection<string>", "collection<string>"}, "collection<string>"},
      {Function::concat, {"collection<string>", "string"}, "error: `concat` is not defined for (collection<string>, string)"},
      {Function::contains, {"collection<string>", "collection<int64>"}, "error: `contains` is not defined for (collection<string>, collection<int64>)"},
      {Function::contains, {"collection<int64>", "collection<decimal>"}, "boolean"},
      {Function::indexof, {"string", "null"}, "int64"},
      {Function::length, {"null"}, "int64"},
      {Function::length, {"collection<struct<R>>"}, "int64"},
      {Function::tolower, {"int64"}, "error: `tolower` is not defined for (int64)"},
      {Function::date, {"datetimeoffset"}, "date"},
      {Function::time, {"datetimeoffset"}, "timeofday"},
  };
  for (const auto& [function, args, expected] : cases) {
    const auto arguments = types(args);
    EXPECT_EQ(outcome(typing::call_type(function, arguments)), expected) << function_name(function);
  }
}

TEST(TypingRules, DatabaseOperationSignatures) {
  const std::tuple<DbOp, std::vector<std::string_view>, const char*> cases[] = {
      {DbOp::div, {"int64", "int64"}, "decimal"},
      {DbOp::add, {"int64", "int64"}, "int64"},
      {DbOp::add, {"int64", "null"}, "int64"},
      {DbOp::div, {"int64", "null"}, "decimal"},
      {DbOp::add, {"null", "null"}, "null"},
      {DbOp::mul, {"decimal<4,2>", "double"}, "double"},
      {DbOp::round, {"int64", "int64"}, "int64"},
      {DbOp::round, {"double", "string"}, "error: `db.round` is not defined for (double, string)"},
      {DbOp::round, {}, "error: `db.round` takes 1 or 2 argument(s), found 0"},
      {DbOp::to_text, {"string"}, "error: `db.totext` is not defined for (string)"},
      {DbOp::to_date, {"string"}, "date"},
      {DbOp::to_integer, {"string"}, "int64"},
      {DbOp::to_time, {"null"}, "timeofday"},
      {DbOp::add, {"collection<int64>", "int64"}, "error: `db.add` is not defined for (collection<int64>, int64)"},
  };
  for (const auto& [op, args, expected] : cases) {
    const auto arguments = types(args);
    EXPECT_EQ(outcome(typing::db_call_type(op, arguments)), expected) << op_name(op);
  }
}

TEST(TypingRules, CastsAndCaseArms) {
  const std::tuple<const char*, const char*, bool> casts[] = {
      {"int64", "string", true}, {"string", "date", true}, {"int64", "enum<Color>", true},
      {"string", "binary", false}, {"double", "uint128", false}, {"boolean", "int64", false},
      {"int64", "null", false}, {"null", "date", true}, {"collection<int64>", "collection<string>", true},
      {"struct<R>", "struct<R>", true}, {"struct<R>", "struct<S>", false},
  };
  for (const auto& [from, to, expected] : casts) EXPECT_EQ(typing::castable(type(from), type(to)), expected) << from << ' ' << to;

  const std::tuple<const char*, const char*, const char*> arms[] = {
      {"int64", "decimal<10,2>", "decimal"},
      {"null", "string", "string"},
      {"string", "null", "string"},
      {"decimal<10,2>", "decimal<10,2>", "decimal"},
      {"enum<A>", "enum<A>", "enum<A>"},
      {"int64", "string", "error: `case` results have incompatible types int64 and string"},
      {"enum<A>", "enum<B>", "error: `case` results have incompatible types enum<A> and enum<B>"},
  };
  for (const auto& [so_far, value, expected] : arms) {
    EXPECT_EQ(outcome(typing::unify_case(type(so_far), type(value))), expected) << so_far << ' ' << value;
  }
}

TEST(TypingRules, DominantScalarKind) {
  using K = ScalarKind;
  const std::tuple<std::optional<K>, std::optional<K>, std::optional<K>> cases[] = {
      {K::decimal, K::double_, K::double_},   {K::int64, K::uint128, K::uint128}, {K::double_, K::string, K::double_},
      {K::string, K::double_, K::string},     {std::nullopt, std::nullopt, std::nullopt},
      {K::boolean, K::int64, K::boolean},     {K::int64, K::date, K::date},   {K::string, K::duration, K::duration},
      {K::date, K::time_of_day, K::date},     {std::nullopt, K::guid, K::guid}, {std::nullopt, K::decimal, K::decimal},
      {K::int64, K::int64, K::int64},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(dominant_scalar_kind(a, b), expected);
}

}  // namespace
}  // namespace vorel::ir
