#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/sql/dialect.hpp>

namespace vorel::sql {
namespace {

using ir::Value;

ir::Decimal dec(std::uint64_t mantissa, std::uint8_t scale) { return ir::Decimal{mantissa, scale, false}; }

// One table per dialect pins every setting the generator reads.
TEST(DialectCaps, PostgresValues) {
  const auto& c = postgres_dialect().caps();
  DialectCaps want{.bind_budget = 60000, .paging_form = 1, .nested_read = 1, .index_probe = true, .null_safe_form = 1,
                   .row_value_in = true, .pad_key_batches = true, .native_nulls_order = true, .read_as_text = true,
                   .native_scalar_reads = true, .values_column_list = true, .materialized_cte = true,
                   .array_key_batches = true, .left_join_subquery_on = true, .derived_correlation = true,
                   .ci_match = CiMatch::ilike,
                   .int_division = IntDivision::slash, .round_digits_cast = true, .round_result_cast = true,
                   .escape_trailing_backslash = true, .least_needs_cast = true, .ascii_fold_allowed = true,
                   .aggregate_filter = true, .exact_average = true};
  EXPECT_EQ(c, want);
}

TEST(DialectCaps, MariaDbValues) {
  DialectCaps want{.bind_budget = 60000, .paging_form = 2, .nested_read = 2, .null_safe_form = 2, .row_value_in = true,
                   .pad_key_batches = true, .from_dual_for_where = true, .string_sort_path = true,
                   .ranking_needs_order = true, .boolean_subquery_group_key = true, .left_join_subquery_on = true,
                   .grouped_left_join = true, .ci_match = CiMatch::lower_unless_ci,
                   .int_division = IntDivision::div_word, .regexp_operator = true, .locate_for_indexof = true,
                   .double_modulo = true, .concat_function = true, .group_concat = true, .int64_sum_native = true,
                   .boolean_min_max = true, .uuid_min_max = true};
  EXPECT_EQ(mariadb_dialect().caps(), want);
}

TEST(DialectCaps, SqliteValues) {
  DialectCaps want{.bind_budget = 30000, .paging_form = 3, .nested_read = 3, .null_safe_form = 1, .row_value_in = true,
                   .pad_key_batches = true, .set_operand_as_derived_table = true, .native_nulls_order = true,
                   .native_scalar_reads = true, .materialized_cte = true, .scaled_decimals = true,
                   .rounding_functions_missing = true, .left_join_subquery_on = true, .derived_correlation = true,
                   .ci_match = CiMatch::plain_like,
                   .int_division = IntDivision::slash, .like_escape_clause = true, .escape_trailing_backslash = true,
                   .ascii_fold_allowed = true, .aggregate_filter = true, .int64_sum_native = true,
                   .boolean_min_max = true, .uuid_min_max = true, .exact_average = true, .checked_int_functions = true};
  EXPECT_EQ(sqlite_dialect().caps(), want);
}

TEST(DialectCaps, DuckDbValues) {
  DialectCaps want{.bind_budget = 60000, .paging_form = 1, .nested_read = 0, .null_safe_form = 1, .row_value_in = true,
                   .pad_key_batches = true, .native_nulls_order = true, .native_scalar_reads = true,
                   .values_column_list = true, .materialized_cte = true, .window_in_place = true,
                   .derived_correlation = true, .ci_match = CiMatch::none, .int_division = IntDivision::double_slash, .double_modulo = true,
                   .like_escape_clause = true, .escape_trailing_backslash = true, .least_needs_cast = true,
                   .int_constants_as_decimals = true, .fold_with_translate = true, .ascii_fold_allowed = true,
                   .aggregate_filter = true, .boolean_min_max = true, .uuid_min_max = true};
  EXPECT_EQ(duckdb_dialect().caps(), want);
  EXPECT_EQ(&duckdb_dialect().caps(), &duckdb_dialect().caps()) << "one shared record";
}

const Dialect* const all[] = {&postgres_dialect(), &mariadb_dialect(), &duckdb_dialect(), &sqlite_dialect()};

TEST(Dialect, Placeholders) {
  struct Case {
    const Dialect* dialect;
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {&postgres_dialect(), Value::int64(1), "$3"},
      {&sqlite_dialect(), Value::int64(1), "?3"},
      {&sqlite_dialect(), Value::null(), "?3"},
      {&sqlite_dialect(), Value(Value::Storage(ir::TimeOfDay{1, 1})), "?3"},
      {&mariadb_dialect(), Value::int64(1), "?"},
      {&mariadb_dialect(), Value::decimal(dec(12345, 3)), "CAST(? AS DECIMAL(5,3))"},
      {&mariadb_dialect(), Value::decimal(dec(5, 1)), "CAST(? AS DECIMAL(2,1))"},
      {&mariadb_dialect(), Value::decimal(dec(0, 28)), "CAST(? AS DECIMAL(29,28))"},
      {&mariadb_dialect(), Value(Value::Storage(ir::Date{0})), "CAST(? AS DATE)"},
      {&mariadb_dialect(), Value::uint128(5), "CAST(? AS DECIMAL(39,0))"},
      {&mariadb_dialect(), Value::binary(ir::SharedText("ab")), "CAST(? AS BINARY)"},
      {&duckdb_dialect(), Value::decimal(dec(5, 1)), "CAST(? AS DECIMAL(1,1))"},
      {&duckdb_dialect(), Value::decimal(dec(12345, 3)), "CAST(? AS DECIMAL(5,3))"},
      {&duckdb_dialect(), Value(Value::Storage(ir::Date{0})), "CAST(? AS DATE)"},
      {&duckdb_dialect(), Value(Value::Storage(ir::Guid{})), "CAST(? AS UUID)"},
      {&duckdb_dialect(), Value::string("x"), "?"},
  };
  for (const auto& c : cases) {
    auto got = c.dialect->placeholder(3, c.value);
    ASSERT_TRUE(got.has_value()) << c.dialect->display_name() << " " << c.value.text() << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.dialect->display_name() << " " << c.value.text();
  }
  auto collection = ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::int64), {Value::int64(1)});
  ASSERT_TRUE(collection.has_value());
  EXPECT_EQ(duckdb_dialect().placeholder(1, Value(Value::Storage(*collection))).value(), "from_json(?, '[\"BIGINT\"]')");
}

TEST(Dialect, PlaceholderRefusals) {
  for (const auto* d : {&postgres_dialect(), &mariadb_dialect(), &duckdb_dialect()}) {
    auto null = d->placeholder(1, Value::null());
    ASSERT_FALSE(null.has_value());
    EXPECT_EQ(null.error().text(), "internal error: a null value reached a placeholder; nulls are written as typed NULL");
    auto fine = d->placeholder(1, Value(Value::Storage(ir::TimeOfDay{3600, 1500})));
    ASSERT_FALSE(fine.has_value());
    EXPECT_EQ(fine.error().kind(), SqlError::Kind::unsupported);
    EXPECT_NE(fine.error().message().find("has sub-microsecond precision, which the SQL dialects do not store"),
              std::string::npos);
    EXPECT_TRUE(d->placeholder(1, Value(Value::Storage(ir::TimeOfDay{3600, 2000}))).has_value());
  }
  const auto year_zero = ir::days_from_civil({0, 6, 1});
  auto old = mariadb_dialect().placeholder(1, Value(Value::Storage(ir::Date{std::int32_t(year_zero)})));
  ASSERT_FALSE(old.has_value());
  EXPECT_NE(old.error().message().find("is in the year 0, outside the years 1 to 9999 MariaDB holds in a DATE or DATETIME"),
            std::string::npos)
      << old.error().message();
  EXPECT_TRUE(postgres_dialect().placeholder(1, Value(Value::Storage(ir::Date{std::int32_t(year_zero)}))).has_value());
}

TEST(Dialect, TypeNamesAndTypedNulls) {
  const auto text = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string));
  const auto ints = ir::IrType::collection_of(ir::ScalarType::of(ir::ScalarKind::int64));
  const auto money = ir::IrType::of(ir::ScalarType::decimal(10, 2));
  const auto loose = ir::IrType::of(ir::ScalarType::decimal(std::nullopt, std::nullopt));
  EXPECT_EQ(postgres_dialect().typed_null(text), "CAST(NULL AS text)");
  EXPECT_EQ(duckdb_dialect().typed_null(text), "CAST(NULL AS VARCHAR)");
  EXPECT_EQ(mariadb_dialect().typed_null(text), "NULL");
  EXPECT_EQ(sqlite_dialect().typed_null(text), "NULL");
  EXPECT_EQ(postgres_dialect().typed_null(ir::IrType::null()), "NULL");
  EXPECT_EQ(duckdb_dialect().typed_null(loose), "NULL") << "a refused type gives a plain NULL";
  EXPECT_EQ(postgres_dialect().type_name(ints).value(), "int8[]");
  EXPECT_EQ(duckdb_dialect().type_name(ints).value(), "BIGINT[]");
  EXPECT_EQ(sqlite_dialect().type_name(ints).value(), "TEXT");
  EXPECT_EQ(duckdb_dialect().type_name(money).value(), "DECIMAL(10,2)");
  EXPECT_EQ(duckdb_dialect().type_name(loose).error().message(), "DuckDB decimals need explicit precision <= 38 and scale");
  const auto row = ir::IrType::structured(ir::SharedText("R"));
  EXPECT_EQ(postgres_dialect().type_name(row).error().message(), "no Postgres type for " + row.text());
  EXPECT_EQ(duckdb_dialect().type_name(row).error().message(), "DuckDB storage of " + row.text());
  EXPECT_EQ(sqlite_dialect().type_name(row).error().message(), "SQLite storage of " + row.text());
  EXPECT_EQ(mariadb_dialect().type_name(text).error().message(),
            "a cast to " + text.text() + " in MariaDB's single-statement form, which it has not");
  EXPECT_EQ(postgres_dialect().placeholder(1, Value(Value::Storage(ir::RowValue{}))).has_value(), false);
}

TEST(Dialect, LiteralsAndQuoting) {
  const std::string_view nul_texts[] = {"a string literal with a NUL character", "a concat separator with a NUL character",
                                        "NUL in an SQL literal; use a bind", "NUL in SQLite SQL literal; use a bind"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* d = all[i];
    EXPECT_EQ(d->string_literal("it's").value(), "'it''s'");
    EXPECT_EQ(d->string_literal(std::string_view("a\0b", 3)).error().message(), nul_texts[i]);
  }
  EXPECT_EQ(mariadb_dialect().string_literal("a\\b").value(), "'a\\\\b'");
  EXPECT_EQ(postgres_dialect().string_literal("a\\b").value(), "'a\\b'");
  EXPECT_EQ(postgres_dialect().quote_ident("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(mariadb_dialect().quote_ident("a`b"), "`a``b`");
  EXPECT_TRUE(postgres_dialect().same_collation("C", "\"C\""));
  EXPECT_FALSE(postgres_dialect().same_collation("C", "c"));
  EXPECT_TRUE(mariadb_dialect().same_collation("utf8mb4_BIN", "utf8mb4_bin"));
  EXPECT_TRUE(sqlite_dialect().same_collation("binary", "\"BINARY\""));
  EXPECT_EQ(mariadb_dialect().cast_to_text("x"), "CAST(x AS CHAR CHARACTER SET utf8mb4)");
  EXPECT_EQ(duckdb_dialect().cast_to_text("x"), "CAST(x AS VARCHAR)");
  EXPECT_EQ(postgres_dialect().key_lock_suffix(), " FOR NO KEY UPDATE");
  EXPECT_EQ(sqlite_dialect().length_function(), "length");
  EXPECT_EQ(sqlite_dialect().least_function(), "MIN");
  EXPECT_EQ(postgres_dialect().least_function(), "LEAST");
}

TEST(Dialect, JsonCollationsAndWrites) {
  EXPECT_EQ(postgres_dialect().json_quote_text("x"), "CAST(to_json(CAST(x AS text)) AS text)");
  EXPECT_EQ(mariadb_dialect().json_quote_text("x"), "JSON_QUOTE(CONVERT(x USING utf8mb4))");
  EXPECT_EQ(duckdb_dialect().json_quote_text("x"), "to_json(x)");
  EXPECT_EQ(sqlite_dialect().json_quote_text("x"), "json_quote(x)");
  EXPECT_EQ(postgres_dialect().quote_collation("de-x-icu"), "\"de-x-icu\"");
  EXPECT_EQ(mariadb_dialect().quote_collation("utf8mb4_bin"), "utf8mb4_bin");
  using Ops = std::vector<std::uint8_t>;
  const Ops all_ops{0, 1, 2, 3, 4};
  EXPECT_EQ(postgres_dialect().ordinal_collation_ops("C"), all_ops);
  EXPECT_EQ(postgres_dialect().ordinal_collation_ops("c"), Ops{});
  EXPECT_EQ(mariadb_dialect().ordinal_collation_ops("UTF8MB4_0900_NOPAD_BIN"), all_ops);
  EXPECT_EQ(mariadb_dialect().ordinal_collation_ops("utf8mb4_BIN"), (Ops{3, 2}));
  EXPECT_EQ(sqlite_dialect().ordinal_collation_ops("Binary"), all_ops);
  EXPECT_EQ(duckdb_dialect().ordinal_collation_ops("nocase"), Ops{});
  const auto pg = postgres_dialect().empty_insert(3);
  EXPECT_EQ(pg.columns, "");
  EXPECT_EQ(pg.values, " DEFAULT VALUES");
  EXPECT_EQ(pg.most_rows, std::optional<std::size_t>(1));
  const auto maria = mariadb_dialect().empty_insert(3);
  EXPECT_EQ(maria.columns, " ()");
  EXPECT_EQ(maria.values, " VALUES (), (), ()");
  EXPECT_FALSE(maria.most_rows.has_value());
  EXPECT_EQ(mariadb_dialect().empty_insert(0).values, " VALUES ()");
  auto head = Statement::from_str("INSERT INTO t");
  EXPECT_EQ(postgres_dialect().returning_clause(head.pieces(), Statement::from_str(" DEFAULT VALUES"), "\"Id\"").debug_text(),
            "INSERT INTO t DEFAULT VALUES RETURNING \"Id\"");
}

}  // namespace
}  // namespace vorel::sql
