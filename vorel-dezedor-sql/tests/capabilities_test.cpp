#include <gtest/gtest.h>

#include <vorel/sql/capabilities.hpp>

namespace vorel::sql {
namespace {

using planner::ArithOp;
using planner::FilterFunction;
using planner::ScalarKind;

planner::BackendCapabilities everything() {
  planner::BackendCapabilities caps;
  planner::FilterCaps filter;
  for (auto& ops : filter.arithmetic_ops) ops = {ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::mod};
  filter.functions = planner::IdSet<FilterFunction>::first(planner::filter_function_count);
  filter.regex = planner::RegexSupport{{planner::RegexFlavour::ecma_script, planner::RegexFlavour::pcre},
                                       {planner::CaseMode::sensitive, planner::CaseMode::insensitive}};
  filter.cast = true;
  filter.comparison = true;
  caps.filter = filter;
  caps.traverse = true;
  caps.traverse_order = true;
  caps.search = planner::SearchCaps{true, true};
  caps.statement = planner::StatementCaps{};
  caps.statement->one_statement = true;
  return caps;
}

TEST(FinalizeCaps, SqliteComputesDecimalsExactlyButNotDoubleDivision) {
  auto declared = everything();
  declared.filter->arithmetic_ops[std::size_t(ScalarKind::decimal)].insert(ArithOp::div_by);
  declared.filter->arithmetic_ops[std::size_t(ScalarKind::decimal)].insert(ArithOp::neg);
  const auto caps = finalize_caps(sqlite_dialect(), declared);
  const auto& filter = *caps.filter;
  const auto& decimal_ops = filter.arithmetic_ops[std::size_t(ScalarKind::decimal)];
  for (auto op : {ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::mod, ArithOp::neg}) {
    EXPECT_TRUE(decimal_ops.contains(op)) << planner::key_name(op);
  }
  EXPECT_FALSE(decimal_ops.contains(ArithOp::div_by));
  ASSERT_TRUE(filter.types.has_value());
  const auto& decimal = *(*filter.types)[std::size_t(ScalarKind::decimal)];
  EXPECT_TRUE(decimal.arithmetic);
  EXPECT_TRUE(decimal.avg);
  EXPECT_TRUE(decimal.sum);
  EXPECT_TRUE(decimal.scaled);
  EXPECT_FALSE((*filter.types)[std::size_t(ScalarKind::uint128)]->sum);
  EXPECT_TRUE((*filter.types)[std::size_t(ScalarKind::int64)]->arithmetic);
  EXPECT_FALSE(filter.functions.contains(FilterFunction::round));
  EXPECT_TRUE(filter.functions.contains(FilterFunction::contains));
  EXPECT_FALSE(filter.functions.contains(FilterFunction::hour));
  EXPECT_FALSE(filter.arithmetic_ops[std::size_t(ScalarKind::double_)].contains(ArithOp::mod));
  EXPECT_FALSE(filter.regex.has_value());
  EXPECT_TRUE(caps.traverse);
  EXPECT_FALSE(caps.traverse_order);
  EXPECT_FALSE(caps.search.has_value());
  EXPECT_EQ(caps.statement->bind_budget, std::optional<std::uint32_t>(30000));
}

TEST(FinalizeCaps, PerDialect) {
  const auto pg = finalize_caps(postgres_dialect(), everything());
  EXPECT_FALSE(pg.filter->arithmetic_ops[std::size_t(ScalarKind::decimal)].empty());
  EXPECT_TRUE(pg.filter->functions.contains(FilterFunction::round));
  EXPECT_FALSE(pg.filter->types.has_value()) << "nothing to take away from the types";
  EXPECT_TRUE(pg.statement->one_statement);
  EXPECT_TRUE(pg.traverse_order);
  const auto maria = finalize_caps(mariadb_dialect(), everything());
  ASSERT_TRUE(maria.filter->regex.has_value());
  EXPECT_TRUE(maria.filter->regex->flavours.contains(planner::RegexFlavour::pcre));
  EXPECT_FALSE(maria.filter->regex->flavours.contains(planner::RegexFlavour::ecma_script));
  EXPECT_FALSE(maria.filter->regex->case_modes.contains(planner::CaseMode::insensitive));
  EXPECT_TRUE(maria.filter->arithmetic_ops[std::size_t(ScalarKind::double_)].contains(ArithOp::mod));
  EXPECT_FALSE((*maria.filter->types)[std::size_t(ScalarKind::uint128)]->sum);
  const auto duck = finalize_caps(duckdb_dialect(), everything());
  EXPECT_FALSE(duck.statement->one_statement) << "DuckDB has no one-statement nested read";
}

}  // namespace
}  // namespace vorel::sql
