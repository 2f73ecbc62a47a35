// Decoding the nested JSON of expansions: shapes, counts, the nested-row allowance, exact leaf
// texts and every malformed text refused with its own message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/nested.hpp>

namespace vorel::sql {
namespace {

constexpr std::string_view malformed = "a nested value is not as the statement builds it: ";

ir::IrType type(std::string_view word) {
  auto parsed = ir::text::parse_type(word);
  EXPECT_TRUE(parsed.has_value()) << word;
  return parsed.value_or(ir::IrType::null());
}

NestedCell cell(std::string_view t, std::string name = "") { return NestedCell{type(t), std::move(name), std::nullopt}; }

NestedDescriptor shape(std::vector<NestedCell> cells, bool many = true, bool counted = false,
                       NestedEncoding encoding = NestedEncoding::postgres) {
  NestedDescriptor d;
  d.encoding = encoding;
  d.cells = std::move(cells);
  d.expand_node = 4;
  d.expand_id = 7;
  d.cardinality = many ? 1 : 0;
  d.has_count = counted;
  return d;
}

struct Outcome {
  std::string value;  // the decoded value's text, or the error's text
  std::optional<ir::ExecError::Kind> error;
  std::uint64_t allowance = 0;
  std::vector<CountSlot> counts;
};

Outcome decode(std::string_view text, const NestedDescriptor& d, std::uint64_t allowance = 100,
               const Dialect* dialect = &sqlite_dialect()) {
  Outcome out;
  out.allowance = allowance;
  auto value = decode_nested_value(text, d, dialect, out.counts, out.allowance);
  if (value) {
    out.value = value->text();
  } else {
    out.value = value.error().text();
    out.error = value.error().kind();
  }
  return out;
}

std::string message_of(const ir::ExecError& e) {
  if (const auto* i = e.get_if<ir::ExecError::Internal>()) return std::string(i->text.view());
  if (const auto* v = e.get_if<ir::ExecError::Evaluation>()) return std::string(v->text.view());
  if (const auto* o = e.get_if<ir::ExecError::Other>()) return std::string(o->text.view());
  if (const auto* q = e.get_if<ir::ExecError::QueryTooExpensive>()) return std::string(q->limit.view());
  return e.text();
}

// The message of a refusal, for comparing with the fixed texts.
std::string refusal(std::string_view text, const NestedDescriptor& d, std::uint64_t allowance = 100) {
  std::vector<CountSlot> counts;
  auto value = decode_nested_value(text, d, &sqlite_dialect(), counts, allowance);
  if (value) return "decoded " + value->text();
  return message_of(value.error());
}

TEST(NestedValue, ShapesOfNullAndEmpty) {
  const auto many = shape({cell("int64")});
  const auto one = shape({cell("int64")}, false);
  const auto counted = shape({cell("int64")}, true, true);
  EXPECT_EQ(decode("null", many).value, "rows[]");
  EXPECT_EQ(decode("null", one).value, "null");
  EXPECT_EQ(decode("[]", many).value, "rows[]");
  EXPECT_EQ(refusal("null", counted), std::string(malformed) + "a counted collection is not a pair");
  EXPECT_EQ(decode("null", counted).error, ir::ExecError::Kind::internal);
}

TEST(NestedValue, RowsKeepTheirOrderAndCells) {
  const auto d = shape({cell("int64"), cell("string")});
  auto out = decode(R"([[1,"a"],[2,null],[3,"c"]])", d);
  EXPECT_EQ(out.value, "rows[row(1 'a') row(2 null) row(3 'c')]");
  EXPECT_EQ(out.allowance, 97u);
  EXPECT_EQ(decode(R"([[1,"a"]])", shape({cell("int64"), cell("string")}, false)).value, "row(1 'a')");
}

TEST(NestedValue, CountedPairs) {
  struct Case {
    std::string text;
    bool many;
    std::string want;
    std::optional<std::uint64_t> count;  // the slot's count when decoded
  };
  const Case cases[] = {
      {"[null, 0]", true, "rows[]", 0},
      {"[[], 5]", true, "rows[]", 5},
      {"[null, 3]", false, "null", 3},
      // JSON has no leading "+": such a count never reaches the count reader.
      {"[[[1]], +7]", true, "syntax error", std::nullopt},
      {"[[[1]], 18446744073709551615]", true, "rows[row(1)]", 18446744073709551615u},
      {"[[[1]], -1]", true, "the count is not a number", std::nullopt},
      {"[[[1]], 7.0]", true, "the count is not a number", std::nullopt},
      {"[[[1]], 1e3]", true, "the count is not a number", std::nullopt},
      {R"([[[1]], "7"])", true, "the count is not a number", std::nullopt},
      {"[[[1]], null]", true, "the count is not a number", std::nullopt},
      {"[[[1]], 18446744073709551616]", true, "the count is not a number", std::nullopt},
      {"[[], 1, 2]", true, "a counted collection is not a pair", std::nullopt},
      {"[[]]", true, "a counted collection is not a pair", std::nullopt},
      {"[]", true, "a counted collection is not a pair", std::nullopt},
      {R"(["x", 1])", true, "invalid type: string, expected a collection", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = shape({cell("int64")}, c.many, true);
    auto out = decode(c.text, d);
    if (c.count) {
      EXPECT_EQ(out.value, c.want) << c.text;
      ASSERT_EQ(out.counts.size(), 1u) << c.text;
      EXPECT_EQ(out.counts[0], (CountSlot{{}, *c.count, 7})) << c.text;
    } else {
      EXPECT_EQ(out.error, ir::ExecError::Kind::internal) << c.text;
      EXPECT_EQ(refusal(c.text, d), std::string(malformed) + c.want) << c.text;
    }
  }
}

TEST(NestedValue, SingleValuedNavigationWithSeveralRows) {
  const auto one = shape({cell("int64")}, false);
  auto empty = decode("[]", one, 5);
  EXPECT_EQ(empty.value, "null");
  EXPECT_EQ(empty.allowance, 5u) << "an empty array charges nothing";
  auto single = decode("[[1]]", one, 5);
  EXPECT_EQ(single.value, "row(1)");
  EXPECT_EQ(single.allowance, 4u);
  auto three = decode("[[1],[2],[3]]", one, 5);
  EXPECT_EQ(three.error, ir::ExecError::Kind::evaluation);
  EXPECT_EQ(refusal("[[1],[2],[3]]", one), "Expand plan#4 of a single-valued navigation found 3 related rows");
  EXPECT_EQ(three.allowance, 2u) << "all three rows are charged before the refusal";
  // The rows after the first are skipped, not decoded: a malformed one does not matter.
  EXPECT_EQ(refusal(R"([[1],{"x":[1,2]}])", one), "Expand plan#4 of a single-valued navigation found 2 related rows");
  auto over = decode("[[1],[2],[3]]", one, 2);
  EXPECT_EQ(over.error, ir::ExecError::Kind::query_too_expensive);
}

TEST(NestedValue, AllowanceIsSharedByTheWholeRead) {
  const auto d = shape({cell("int64")});
  std::vector<CountSlot> counts;
  std::uint64_t allowance = 2;
  auto first = decode_nested_value("[[1],[2]]", d, nullptr, counts, allowance);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(allowance, 0u);
  auto second = decode_nested_value("[[3]]", d, nullptr, counts, allowance);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), ir::ExecError::Kind::query_too_expensive);
  EXPECT_EQ(message_of(second.error()),
            "the nested rows of an $expand are more than the limit; page the expansion with $top or raise "
            "`limits.residual_rows`");
  EXPECT_TRUE(decode_nested_value("[]", d, nullptr, counts, allowance).has_value()) << "no row, no charge";
}

TEST(NestedValue, InnerExpansionsChargeFirstAndRecordTheirPaths) {
  auto inner = shape({cell("int64")}, true, true);
  inner.expand_id = 9;
  auto outer = shape({cell("int64"), NestedCell{ir::IrType::null(), "Pets", inner}});
  auto out = decode("[[1,[[[5],[6]],2]],[2,[null,0]],[3,[[],4]]]", outer, 100);
  EXPECT_EQ(out.value, "rows[row(1 rows[row(5) row(6)]) row(2 rows[]) row(3 rows[])]");
  EXPECT_EQ(out.allowance, 100u - 5u);
  ASSERT_EQ(out.counts.size(), 3u);
  EXPECT_EQ(out.counts[0], (CountSlot{{0}, 2, 9}));
  EXPECT_EQ(out.counts[1], (CountSlot{{1}, 0, 9}));
  EXPECT_EQ(out.counts[2], (CountSlot{{2}, 4, 9}));
  // Two inner rows use up the allowance before their parent row is charged.
  EXPECT_EQ(decode("[[1,[[[5],[6]],2]]]", outer, 2).error, ir::ExecError::Kind::query_too_expensive);
  EXPECT_EQ(decode("[[1,[[[5],[6]],2]]]", outer, 3).allowance, 0u);
}

TEST(NestedValue, CellObjectRows) {
  const auto d = shape({cell("int64")}, true, false, NestedEncoding::sqlite);
  EXPECT_EQ(decode(R"([{"other":[1,{"a":2}],"cells":["1"],"cells":["2"]}])", d).value, "rows[row(1)]");
  EXPECT_EQ(refusal(R"([{"other":1}])", d), std::string(malformed) + "a row object has no cells");
  EXPECT_EQ(refusal(R"([["1"]])", d), std::string(malformed) + "a row object has no cells");
  EXPECT_EQ(refusal(R"([{"cells":{"a":1}}])", d), std::string(malformed) + "invalid type: object, expected the cells of a row");
  EXPECT_EQ(refusal(R"([1.5])", d), std::string(malformed) + "a row object has no cells");
  // Without a dialect the cell-object leaves cannot be read.
  EXPECT_EQ(decode(R"([{"cells":["1"]}])", d, 100, nullptr).error, ir::ExecError::Kind::unsupported);
}

TEST(NestedValue, LeafTextsByForm) {
  struct Case {
    NestedEncoding encoding;
    std::string cell_type;
    std::string json;  // the cell as the JSON holds it
    std::string want;
  };
  const Case cases[] = {
      {NestedEncoding::mariadb, "boolean", "true", "true"},
      {NestedEncoding::mariadb, "boolean", "false", "false"},
      {NestedEncoding::mariadb, "boolean", "1", "true"},
      {NestedEncoding::mariadb, "datetimeoffset", R"("2024-05-01 10:00:00.5")", "datetimeoffset'2024-05-01T10:00:00.500Z'"},
      {NestedEncoding::mariadb, "binary", R"("0AFF")", "binary'0aff'"},
      {NestedEncoding::mariadb, "int64", "-12", "-12"},
      {NestedEncoding::postgres, "date", R"("2024-05-01")", "date'2024-05-01'"},
      {NestedEncoding::postgres, "datetimeoffset", R"("2024-05-01T10:00:00+02:00")", "datetimeoffset'2024-05-01T10:00:00+02:00'"},
      {NestedEncoding::postgres, "boolean", "true", "true"},
      // Numbers keep their written text: no double ever holds them.
      {NestedEncoding::postgres, "string", "0.1000000000000000055511151231257827", "'0.1000000000000000055511151231257827'"},
      {NestedEncoding::postgres, "int64", "9007199254740993", "9007199254740993"},
      {NestedEncoding::postgres, "decimal", "12345678901234567890.12345678", "12345678901234567890.12345678m"},
      {NestedEncoding::postgres, "string", R"("a\"b\\c\u00e9\n")", "'a\"b\\c\u00e9\n'"},
      {NestedEncoding::postgres, "string", R"("plain")", "'plain'"},
      {NestedEncoding::sqlite, "boolean", R"("1")", "true"},
      {NestedEncoding::sqlite, "decimal<10,2>", R"("-150")", "-1.50m"},
      {NestedEncoding::sqlite, "decimal<10,2>", R"("2.5")", "2.5m"},
      {NestedEncoding::sqlite, "binary", R"("0AFF")", "binary'0aff'"},
      {NestedEncoding::sqlite, "datetimeoffset", R"("2024-05-01T10:00:00.000000Z")", "datetimeoffset'2024-05-01T10:00:00Z'"},
      {NestedEncoding::sqlite, "double", R"("2.25")", "2.25d"},
      {NestedEncoding::sqlite, "collection<int64>", R"("[1, null,-3]")", "[int64: 1 null -3]"},
      {NestedEncoding::sqlite, "collection<string>", R"("[\"a\\\"b\"]")", "[string: 'a\"b']"},
      {NestedEncoding::sqlite, "collection<boolean>", R"("[]")", "[boolean:]"},
  };
  for (const auto& c : cases) {
    const auto d = shape({cell(c.cell_type)}, false, false, c.encoding);
    const std::string row = c.encoding == NestedEncoding::sqlite ? "{\"cells\":[" + c.json + "]}" : "[" + c.json + "]";
    auto out = decode("[" + row + "]", d);
    EXPECT_FALSE(out.error) << c.json << ": " << out.value;
    EXPECT_EQ(out.value, "row(" + c.want + ")") << c.json << " as " << c.cell_type;
  }
}

TEST(NestedValue, SqliteCollectionLeavesAreJsonArraysOfTheirElementKind) {
  struct Case {
    std::string stored;  // the collection's text as SQLite stores it
    std::string want;
  };
  const Case cases[] = {
      {"5", "value 5 is not a JSON array; correct the data or declare the property with the column's storage"},
      {"[1.5]", "value 1.5 is not a int64 element; correct the data or declare the element type"},
      {"[\"1\"]", "value \"1\" is not a int64 element; correct the data or declare the element type"},
      {"[[1]]", "value [ is not a int64 element; correct the data or declare the element type"},
      {"[1] x", "value [1] x is not a JSON array; correct the data or declare the property with the column's storage"},
  };
  for (const auto& c : cases) {
    auto value = sqlite_dialect().decode_nested_leaf(type("collection<int64>"), c.stored);
    ASSERT_FALSE(value.has_value()) << c.stored;
    EXPECT_EQ(value.error().kind(), ir::ExecError::Kind::evaluation) << c.stored;
    EXPECT_EQ(message_of(value.error()), c.want);
  }
}

TEST(NestedValue, LeafFailuresNameTheirColumn) {
  const auto named = shape({cell("int64", "Age")}, false);
  const auto unnamed = shape({cell("int64")}, false);
  EXPECT_EQ(refusal(R"([["x"]])", named), "column `Age`: value x is not a whole number within 64 bits; widen the "
                                           "property to Edm.Decimal (Precision 20 or more, Scale 0)");
  EXPECT_EQ(refusal(R"([["x"]])", unnamed), "value x is not a whole number within 64 bits; widen the property to "
                                             "Edm.Decimal (Precision 20 or more, Scale 0)");
  // An error of another kind becomes a backend error that carries the whole text.
  const auto cells = shape({cell("int64", "Age")}, false, false, NestedEncoding::sqlite);
  auto out = decode(R"([{"cells":["1"]}])", cells, 100, nullptr);
  EXPECT_EQ(out.error, ir::ExecError::Kind::other);
  std::vector<CountSlot> counts;
  std::uint64_t allowance = 10;
  auto e = decode_nested_value(R"([{"cells":["1"]}])", cells, nullptr, counts, allowance);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(message_of(e.error()), "column `Age`: unsupported: external nested leaf decode");
  // A cell that is no scalar fails before any leaf decoding, unnamed.
  EXPECT_EQ(refusal(R"([[[2,{"a":"x"}]]])", named), std::string(malformed) + R"(a cell [2,{"a":"x"}])");
}

TEST(NestedValue, MalformedTexts) {
  const auto d = shape({cell("int64"), cell("string")});
  struct Case {
    std::string text;
    std::string want;  // the message after the fixed prefix, or its start for the reader's own errors
    bool prefix_only = false;
  };
  const Case cases[] = {
      {R"("rows")", "invalid type: string, expected a nested value"},
      {"5", "invalid type: integer, expected a nested value"},
      {R"({"a":1})", "invalid type: object, expected a nested value"},
      {"[null]", "invalid type: null, expected a row"},
      {"[5]", "invalid type: integer, expected a row"},
      {"[5.5]", "a row is not an array"},
      {"[18446744073709551615]", "invalid type: integer, expected a row"},
      {"[18446744073709551616]", "a row is not an array"},
      {"[-1e2]", "a row is not an array"},
      {R"([{"cells":[1,"a"]}])", "a row is not an array"},
      {"[[1]]", "a row has 1 cells, its type 2"},
      {R"([[1,"a",3,[4]]])", "a row has 4 cells, its type 2"},
      {"[[1,\"a\"]] x", "trailing characters", true},
      {"[[1,\"a\"]", "", true},
      {"[[1,\"\\q\"]]", "", true},
  };
  for (const auto& c : cases) {
    auto out = decode(c.text, d);
    EXPECT_EQ(out.error, ir::ExecError::Kind::internal) << c.text << ": " << out.value;
    const auto message = refusal(c.text, d);
    if (c.prefix_only) {
      EXPECT_TRUE(message.starts_with(std::string(malformed) + c.want)) << c.text << ": " << message;
    } else {
      EXPECT_EQ(message, std::string(malformed) + c.want) << c.text;
    }
  }
  // Blanks may follow the value.
  EXPECT_EQ(decode("[[1,\"a\"]] \t\r\n", d).value, "rows[row(1 'a')]");
}

TEST(NestedValue, TypedErrorWinsOverTheReader) {
  const auto counted = shape({cell("int64")}, true, true);
  // The count is refused as soon as it is read; the broken text after it is never reached.
  EXPECT_EQ(refusal(R"([[], "x" ]]] garbage)", counted), std::string(malformed) + "the count is not a number");
  // A third element is skipped over first, so a JSON error inside it wins.
  const auto third = refusal("[[], 1, [1,}]", counted);
  EXPECT_TRUE(third.starts_with(malformed)) << third;
  EXPECT_EQ(third.find("not a pair"), std::string::npos) << third;
}

TEST(NestedValue, ManyRowsAtTheDefaultAllowance) {
  const auto d = shape({cell("int64"), cell("string")});
  std::string text = "[";
  constexpr int n = 50000;
  for (int i = 0; i < n; ++i) text += fmt::format("{}[{},\"r{}\"]", i ? "," : "", i, i);
  text += "]";
  std::vector<CountSlot> counts;
  std::uint64_t allowance = 50000;
  auto value = decode_nested_value(text, d, nullptr, counts, allowance);
  ASSERT_TRUE(value.has_value()) << value.error().text();
  const auto& rows = value->get_if<ir::RowsValue>()->rows;
  ASSERT_EQ(rows.size(), std::size_t(n));
  EXPECT_EQ(rows.back()[1].text(), "'r49999'");
  EXPECT_EQ(allowance, 0u);
  allowance = n - 1;
  EXPECT_FALSE(decode_nested_value(text, d, nullptr, counts, allowance).has_value());
}

TEST(NestedValue, NestingDepthIsCapped) {
  const auto d = shape({cell("string")});
  // Two levels for the rows and the row, then a cell of arrays nested to the total depth.
  auto nested = [](std::size_t total) {
    std::string inner = std::string(total - 2, '[') + std::string(total - 2, ']');
    return "[[" + inner + "]]";
  };
  const auto at_limit = refusal(nested(max_nested_depth), d);
  EXPECT_TRUE(at_limit.starts_with(std::string(malformed) + "a cell [[")) << at_limit.substr(0, 120);
  const auto past_limit = refusal(nested(max_nested_depth + 1), d);
  EXPECT_TRUE(past_limit.starts_with(malformed)) << past_limit;
  EXPECT_EQ(past_limit.find("a cell"), std::string::npos) << past_limit.substr(0, 120);
}

}  // namespace
}  // namespace vorel::sql
