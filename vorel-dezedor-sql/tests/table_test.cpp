#include <vorel/sql/table.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorel::ir::IrType;
using vorel::ir::ScalarKind;
using vorel::ir::ScalarType;
using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using Kind = ColumnStorage::Kind;

IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }

SqlColumn column(std::string name, IrType type, ColumnStorage storage, std::optional<std::string> collation = {}) {
  return SqlColumn{std::move(type), SharedText(name), name + "_col", std::move(collation), std::move(storage)};
}

SqlTable sample_table() {
  SqlTable t;
  t.schema = "s";
  t.name = "t";
  t.columns = {
      column("id", scalar(ScalarKind::int64), ColumnStorage::native()),
      column("flag", scalar(ScalarKind::boolean), ColumnStorage::bool_texts("Y", "N")),
      column("active", scalar(ScalarKind::boolean), ColumnStorage::of(Kind::bool_as_integer)),
      column("price", IrType::of(ScalarType::decimal(10, 2)), ColumnStorage::of(Kind::decimal_as_text)),
      column("raw", scalar(ScalarKind::string), ColumnStorage::of(Kind::read_as_text)),
      column("blob", scalar(ScalarKind::json), ColumnStorage::of(Kind::opaque)),
      column("ghost", scalar(ScalarKind::int64), ColumnStorage::of(Kind::no_column)),
      column("total", scalar(ScalarKind::string), ColumnStorage::computed_by("{row}.x + {price}")),
  };
  t.key = {"id"};
  return t;
}

struct ReadCase {
  const Dialect* dialect;
  std::vector<std::string> forms;  // one per column of the sample table
};

TEST(TableReadColumns, FormsPerStorageAndDialect) {
  const std::vector<ReadCase> cases = {
      {&postgres_dialect(),
       {"p.\"id_col\"", "p.\"flag_col\"", "(p.\"active_col\" <> 0)", "p.\"price_col\"", "CAST(p.\"raw_col\" AS TEXT)",
        "CAST(to_json(CAST(p.\"blob_col\" AS text)) AS text)", "CAST(NULL AS int8)",
        "CAST((p.x + p.\"price_col\") AS TEXT)"}},
      {&sqlite_dialect(),
       {"p.\"id_col\"", "p.\"flag_col\"", "(p.\"active_col\" <> 0)", "p.\"price_col\"", "CAST(p.\"raw_col\" AS TEXT)",
        "json_quote(p.\"blob_col\")", "NULL", "CAST((p.x + p.\"price_col\") AS TEXT)"}},
  };
  auto table = sample_table();
  for (const auto& c : cases) {
    auto reads = table_read_columns(*c.dialect, table, "p", false);
    ASSERT_TRUE(reads) << reads.error().text();
    ASSERT_EQ(reads->size(), c.forms.size());
    for (std::size_t i = 0; i < c.forms.size(); ++i)
      EXPECT_EQ((*reads)[i].select.debug_text(), c.forms[i]) << c.dialect->display_name() << " column " << i;
  }
}

TEST(TableReadColumns, ComputedColumnByNameFromAQualifiedSource) {
  auto table = sample_table();
  auto reads = table_read_columns(postgres_dialect(), table, "m2", true);
  ASSERT_TRUE(reads);
  EXPECT_EQ(reads->back().select.debug_text(), "m2.\"total\"");
}

struct StoredCase {
  std::size_t column;  // in the sample table
  Value transported;
  std::optional<Value> expected;  // none: refused with `error`
  std::string error;
};

TEST(FinishStoredValue, BooleanTextsAndDecimalText) {
  auto table = sample_table();
  auto reads = table_read_columns(postgres_dialect(), table, std::nullopt, false);
  ASSERT_TRUE(reads);
  vorel::ir::Decimal d150{150, 2, false};
  const std::vector<StoredCase> cases = {
      {1, Value::string("Y"), Value::boolean(true), ""},
      {1, Value::string("N"), Value::boolean(false), ""},
      {1, Value(), Value(), ""},
      {1, Value::string("y"), std::nullopt,
       "value y is neither `Y` nor `N`, the texts of this boolean; correct the data, or declare the property "
       "Edm.String"},
      {1, Value::string(""), std::nullopt,
       "value  is neither `Y` nor `N`, the texts of this boolean; correct the data, or declare the property "
       "Edm.String"},
      {3, Value::string("1.50"), Value::decimal(d150), ""},
      {3, Value::string("abc"), std::nullopt, "value abc is not a decimal number; declare the property with the column's type"},
      {0, Value::int64(4), Value::int64(4), ""},
  };
  for (const auto& c : cases) {
    const auto& read = (*reads)[c.column];
    EXPECT_EQ(read.transport_type.kind == IrType::Kind::scalar ? read.transport_type.scalar.kind : ScalarKind::json,
              c.column == 1 || c.column == 3 ? ScalarKind::string : read.type.scalar.kind);
    auto got = finish_stored_value(read, c.transported);
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.expected) << c.transported.text();
    } else {
      ASSERT_FALSE(got) << c.transported.text();
      EXPECT_EQ(got.error(), SqlError::evaluation(c.error));
    }
  }
}

TEST(ColumnOperand, BooleanTextsCompareThroughCaseUnderTheBinaryCollation) {
  auto table = sample_table();
  auto operand = column_operand(postgres_dialect(), table, table.columns[1], std::nullopt);
  ASSERT_TRUE(operand);
  EXPECT_EQ(operand->debug_text(), "CASE ((\"flag_col\") COLLATE \"C\") WHEN ? THEN TRUE WHEN ? THEN FALSE END");
  EXPECT_EQ(operand->param_count(), 2u);
  table.columns[1].collation = "C";
  operand = column_operand(postgres_dialect(), table, table.columns[1], std::nullopt);
  ASSERT_TRUE(operand);
  EXPECT_EQ(operand->debug_text(), "CASE \"flag_col\" WHEN ? THEN TRUE WHEN ? THEN FALSE END");
}

struct WriteCase {
  std::size_t column;
  const Dialect* dialect;
  std::optional<Value> literal;  // none: a computed expression
  std::string form;              // the expected debug text, or the refusal
  bool refused = false;
};

TEST(WriteValueForm, PerStorage) {
  auto table = sample_table();
  const auto* pg = &postgres_dialect();
  const auto* lite = &sqlite_dialect();
  vorel::ir::Decimal d150{150, 2, false};
  auto decimal_column = column("amount", IrType::of(ScalarType::decimal(10, 2)), ColumnStorage::native());
  table.columns.push_back(decimal_column);
  const std::vector<WriteCase> cases = {
      {0, pg, Value::int64(1), "v"},
      {1, pg, Value::boolean(true), "CASE WHEN v THEN ? WHEN NOT (v) THEN ? END"},
      {1, pg, Value(), "NULL"},
      {2, pg, std::nullopt, "CASE WHEN v THEN 1 WHEN NOT (v) THEN 0 END"},
      {3, pg, Value::decimal(d150), "?"},
      {3, pg, std::nullopt, "a computed value for a decimal kept as text", true},
      {5, pg, Value::json(SharedText("\"abc\"")), "?"},
      {5, pg, Value::json(SharedText("5")), "a binary value that is not a JSON string", true},
      {5, pg, std::nullopt, "a computed value for an opaque column", true},
      {6, pg, Value::int64(1), "writing ghost, which has no column", true},
      {7, pg, Value::string("x"), "writing total, which has no column", true},
      {8, lite, std::nullopt,
       "writing amount from an expression: a decimal held as a scaled integer takes a value", true},
      {8, lite, Value(), "v"},
      {8, pg, std::nullopt, "v"},
  };
  for (const auto& c : cases) {
    const Value* literal = c.literal ? &*c.literal : nullptr;
    auto got = write_value_form(*c.dialect, table.columns[c.column], Statement::from_str("v"), literal);
    if (c.refused) {
      ASSERT_FALSE(got) << c.form;
      EXPECT_EQ(got.error(), SqlError::unsupported(c.form));
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->debug_text(), c.form);
    }
  }
  // The decimal kept as text binds its text form; the opaque column binds the string's content.
  Value d = Value::decimal(d150);
  auto text = write_value_form(*pg, table.columns[3], Statement::from_str("v"), &d);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<Value>(text->pieces()[0]), Value::string("1.50"));
  Value j = Value::json(SharedText(R"( "a\"b\u00e9" )"));
  auto opaque = write_value_form(*pg, table.columns[5], Statement::from_str("v"), &j);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(std::get<Value>(opaque->pieces()[0]), Value::string("a\"b\xc3\xa9"));
}

TEST(RenderColumnTemplate, RowAndColumnReferencesAndFaults) {
  auto table = sample_table();
  const auto& pg = postgres_dialect();
  auto with_alias = render_column_template(pg, table, "p", "{row}.x + {price}");
  ASSERT_TRUE(with_alias);
  EXPECT_EQ(with_alias->debug_text(), "CAST((p.x + p.\"price_col\") AS TEXT)");
  auto bare = render_column_template(pg, table, "", "{row}.x + {price}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->debug_text(), "CAST((\"t\".x + \"price_col\") AS TEXT)");
  auto same_as_table = render_column_template(pg, table, "\"s\".\"t\"", "{row}.x");
  ASSERT_TRUE(same_as_table);
  EXPECT_EQ(same_as_table->debug_text(), "CAST((\"t\".x) AS TEXT)");

  auto unclosed = render_column_template(pg, table, "", "{price + 1");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(), SqlError::internal("an unclosed `{` in `{price + 1`"));
  for (std::string name : {"nope", "total"}) {
    auto missing = render_column_template(pg, table, "", "{" + name + "}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SqlError::internal("`{" + name + "}` in `{" + name + "}` names no column"));
  }
}

}  // namespace
