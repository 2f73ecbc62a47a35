#include <vorel/sql/backend_core.hpp>

#include <gtest/gtest.h>

namespace {

using namespace vorel::sql;
using vorel::planner::ArithOp;
using vorel::planner::FilterFunction;
using vorel::planner::IdSet;
using PK = vorel::planner::ScalarKind;

SqlTable table_of(std::size_t columns, ColumnStorage::Kind storage = ColumnStorage::Kind::native) {
  SqlTable t;
  t.schema = "s";
  t.name = "t";
  for (std::size_t i = 0; i < columns; ++i)
    t.columns.push_back({vorel::ir::IrType::of(vorel::ir::ScalarType::of(vorel::ir::ScalarKind::int64)),
                         vorel::ir::SharedText("c" + std::to_string(i)), "c" + std::to_string(i), std::nullopt,
                         ColumnStorage::of(i == 0 ? storage : ColumnStorage::Kind::native)});
  return t;
}

struct NestedCase {
  const Dialect* dialect;
  std::size_t columns;
  bool nested;
};

TEST(SqlCapabilities, NestedReadsNeedGroupStatementsAFormAndAtMost48Columns) {
  const std::vector<NestedCase> cases = {
      {&postgres_dialect(), 48, true}, {&postgres_dialect(), 49, false}, {&mariadb_dialect(), 10, true},
      {&sqlite_dialect(), 10, true},   {&duckdb_dialect(), 10, false},
  };
  for (const auto& c : cases) {
    SqlBackendCore core(*c.dialect);
    auto caps = sql_capabilities(core, table_of(c.columns));
    EXPECT_EQ(caps.relationships->expand, c.nested) << c.dialect->display_name() << " " << c.columns;
    EXPECT_EQ(caps.paging->nested, c.nested) << c.dialect->display_name() << " " << c.columns;
    EXPECT_EQ(caps.relationships->nested_chain, c.nested && c.dialect == &postgres_dialect());
  }
  SqlBackendCore single(postgres_dialect());
  single.group_statements = false;
  EXPECT_FALSE(sql_capabilities(single, table_of(3)).relationships->expand);
}

TEST(SqlCapabilities, BudgetTypesAndCorrelation) {
  auto lite = sql_capabilities(SqlBackendCore(sqlite_dialect()), table_of(2));
  auto pg = sql_capabilities(SqlBackendCore(postgres_dialect()), table_of(2));
  auto maria = sql_capabilities(SqlBackendCore(mariadb_dialect()), table_of(2));
  EXPECT_EQ(lite.statement->bind_budget, std::optional<std::uint32_t>(30000));
  EXPECT_EQ(pg.statement->bind_budget, std::nullopt);
  // Every SQL backend takes another fragment's key rows, so expansions it does not nest read
  // only the related rows.
  EXPECT_TRUE(lite.semijoin_keys && pg.semijoin_keys && maria.semijoin_keys);
  const auto& types = *pg.filter->types;
  EXPECT_FALSE(types[std::size_t(PK::json)].has_value());
  EXPECT_TRUE(types[std::size_t(PK::binary)]->equality);
  EXPECT_FALSE(types[std::size_t(PK::binary)]->ordering);
  EXPECT_TRUE(types[std::size_t(PK::date)]->arithmetic);
  EXPECT_FALSE(types[std::size_t(PK::string)]->arithmetic);
  EXPECT_TRUE(pg.filter->correlated_subquery);
  EXPECT_FALSE(maria.filter->correlated_subquery);
  EXPECT_FALSE(pg.filter->cast);
  EXPECT_FALSE(pg.mutation->insert_from_query);
  EXPECT_TRUE(pg.mutation->atomic_increment);
}

TEST(SqlCapabilities, PostgresFunctionsAndOperatorsAfterAdjustment) {
  auto pg = sql_capabilities(SqlBackendCore(postgres_dialect()), table_of(2));
  IdSet<FilterFunction> expected{FilterFunction::concat,    FilterFunction::contains, FilterFunction::startswith,
                                 FilterFunction::endswith,  FilterFunction::length,   FilterFunction::year,
                                 FilterFunction::month,     FilterFunction::day,      FilterFunction::indexof,
                                 FilterFunction::substring, FilterFunction::trim,     FilterFunction::tolower,
                                 FilterFunction::toupper,   FilterFunction::ceiling,  FilterFunction::floor,
                                 FilterFunction::round};
  EXPECT_EQ(pg.filter->functions, expected);
  const auto& ops = pg.filter->arithmetic_ops;
  EXPECT_EQ(ops[std::size_t(PK::int64)], (IdSet<ArithOp>{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div,
                                                         ArithOp::div_by, ArithOp::mod, ArithOp::neg}));
  EXPECT_EQ(ops[std::size_t(PK::decimal)],
            (IdSet<ArithOp>{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::div_by, ArithOp::mod}));
  EXPECT_EQ(ops[std::size_t(PK::double_)],
            (IdSet<ArithOp>{ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div, ArithOp::div_by}));
}

TEST(SqlCapabilities, DecimalKeptAsTextLeavesDecimalsToTheServer) {
  auto caps = sql_capabilities(SqlBackendCore(postgres_dialect()), table_of(2, ColumnStorage::Kind::decimal_as_text));
  EXPECT_FALSE((*caps.filter->types)[std::size_t(PK::decimal)].has_value());
  EXPECT_FALSE(caps.filter->functions.contains(FilterFunction::round));
  EXPECT_TRUE(caps.filter->arithmetic_ops[std::size_t(PK::decimal)].empty());
}

TEST(FinalizeCaps, RulesOfAddition) {
  // Without contains, no case functions; SQLite never gains the rounding functions.
  vorel::planner::BackendCapabilities caps;
  caps.filter.emplace();
  caps.filter->functions = {FilterFunction::length};
  finalize_caps(caps, sqlite_dialect());
  EXPECT_EQ(caps.filter->functions, (IdSet<FilterFunction>{FilterFunction::length}));
  // A record without query capabilities is left alone.
  vorel::planner::BackendCapabilities bare;
  finalize_caps(bare, postgres_dialect());
  EXPECT_FALSE(bare.filter.has_value());
}

TEST(SqlBackendCore, CollationsAndKeyColumns) {
  SqlBackendCore core(postgres_dialect());
  EXPECT_TRUE(core.group_statements);
  auto once = core.with_collation("c", "C", {CollationUse::sort, CollationUse::equality, CollationUse::sort});
  auto twice = once.with_collation("c", "de-x-icu", {CollationUse::like});
  ASSERT_EQ(once.collations().size(), 1u);
  EXPECT_EQ(once.collations().at("c").supported, (std::set<CollationUse>{CollationUse::equality, CollationUse::sort}));
  EXPECT_EQ(once.collations().at("c").byte_order.size(), 5u);
  ASSERT_EQ(twice.collations().size(), 1u);
  EXPECT_EQ(twice.collations().at("c").text, "de-x-icu");
  EXPECT_TRUE(twice.collations().at("c").byte_order.empty());
  EXPECT_TRUE(core.collations().empty()) << "the original core is unchanged";

  auto caps = sql_capabilities(twice, table_of(1));
  ASSERT_EQ(caps.collations->entries.size(), 1u);
  EXPECT_TRUE(caps.collations->entries[0].uses.contains(CollationUse::like));
  EXPECT_FALSE(caps.collations->entries[0].uses.contains(CollationUse::sort));
  EXPECT_TRUE(caps.collations->entries[0].residual_uses.empty()) << "a linguistic collation stays in the database";
  // A collation in byte order compares in the residual executor as in the database.
  auto byte_caps = sql_capabilities(once, table_of(1));
  EXPECT_TRUE(byte_caps.collations->entries[0].residual_uses.contains(CollationUse::ordering));
  EXPECT_EQ(byte_order_ops(sqlite_dialect(), "BINARY").size(), 5u);
  EXPECT_TRUE(byte_order_ops(sqlite_dialect(), "NOCASE").empty());

  core.set_key_columns("s.t", {"id"});
  EXPECT_EQ(core.key_columns("s.t"), (std::optional<std::vector<std::string>>(std::vector<std::string>{"id"})));
  EXPECT_EQ(core.key_columns("s.u"), std::nullopt);
  EXPECT_FALSE(SqlBackendCore(duckdb_dialect()).group_statements);
}

}  // namespace
