#include <vorel/ir/validate_error.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>

namespace vorel::ir {
namespace {

IrType type(std::string_view word) {
  auto parsed = text::parse_type(word);
  EXPECT_TRUE(parsed.has_value()) << word;
  return parsed.value_or(IrType::null());
}

using VK = ValidateError::Kind;
using BK = BatchError::Kind;

TEST(ValidateError, Texts) {
  const SourceRef orders{SharedText("Orders"), SharedText("main")};
  const std::pair<ValidateError, const char*> cases[] = {
      {{.kind = VK::unknown_node, .plan = PlanId{7}}, "plan#7 does not exist"},
      {{.kind = VK::unknown_expr, .expr = ExprId{12}}, "expression e12 does not exist"},
      {{.kind = VK::not_a_tree, .plan = PlanId{2}},
       "plan#2 is reached from more than one place, or from below itself (plans are trees)"},
      {{.kind = VK::too_deep, .limit = 256}, "plan depth exceeds the limit of 256"},
      {{.kind = VK::unknown_entity_set, .set = orders}, "unknown entity set Orders@main"},
      {{.kind = VK::typing, .role = "filter", .typing_error = {.kind = TypingError::Kind::collation_required}},
       "filter: comparison of strings needs an explicit collation"},
      {{.kind = VK::typing, .role = "filter", .typing_error = {.kind = TypingError::Kind::collation_required},
        .origin = OriginSpan{10, 14}},
       "filter: comparison of strings needs an explicit collation (10..14)"},
      {{.kind = VK::typing, .role = "measure",
        .typing_error = {.kind = TypingError::Kind::not_boolean, .first = type("int64")}, .at = "and[1]",
        .origin = OriginPath{SharedText("/where/0")}},
       "measure: expected a boolean, found int64 at and[1] (/where/0)"},
      {{.kind = VK::unknown_column, .name = SharedText("Nope")}, "unknown column `Nope`"},
      {{.kind = VK::duplicate_column, .name = SharedText("Id")}, "duplicate column `Id`"},
      {{.kind = VK::column_type, .name = SharedText("Id"), .first = type("int64"), .second = type("string")},
       "column `Id` is int64, found string"},
      {{.kind = VK::collation_required, .role = "sort"}, "sort: string needs an explicit collation"},
      {{.kind = VK::collation_not_allowed, .role = "group key"}, "group key: collation given for a non-string"},
      {{.kind = VK::no_ordering, .role = "sort", .first = type("binary")}, "sort: binary has no ordering"},
      {{.kind = VK::not_comparable, .role = "join condition", .first = type("json")}, "join condition: json cannot be compared"},
      {{.kind = VK::unresolved, .role = "correlation key"},
       "correlation key: unresolved collation or enum literal (run typing::resolve first)"},
      {{.kind = VK::param_types, .first = type("int64"), .second = type("string"), .count = 3},
       "param#3 is used with types int64 and string"},
      {{.kind = VK::rule, .role = "sort", .message = "needs at least one key"}, "sort: needs at least one key"},
      {{.kind = VK::row_width, .count = 1, .other = 3, .limit = 2}, "row 1 has 3 cells, expected 2"},
      {{.kind = VK::cell_not_constant, .count = 0, .other = 4}, "cell [0][4] refers to a row field; cells must be constant"},
      {{.kind = VK::keyset_unsorted}, "keyset paging needs sorted input"},
      {{.kind = VK::keyset_width, .count = 2, .other = 3}, "keyset position has 3 values for 2 sort keys"},
      {{.kind = VK::expand_leaf, .set = orders},
       "the expanded sub-plan's correlation leaf must be a scan of Orders@main or an input"},
      {{.kind = VK::correlation_leaf, .plan = PlanId{3}},
       "correlated sub-plan plan#3 must have a scan or an input as its correlation leaf"},
      {{.kind = VK::expand_reused, .count = 4}, "expand#4 is used by more than one `Expand`"},
      {{.kind = VK::expand_too_deep, .limit = 8}, "expand nesting exceeds the limit of 8"},
      {{.kind = VK::union_columns}, "union inputs have different columns"},
      {{.kind = VK::write_not_allowed},
       "a write cannot appear here (only at the root, as a batch operation, nested insert or DMI default plan)"},
      {{.kind = VK::key_selector, .set = orders}, "a key selector must name exactly the key fields of Orders@main"},
      {{.kind = VK::nested_insert, .message = "unknown navigation `Lines`"}, "nested insert: unknown navigation `Lines`"},
      {{.kind = VK::too_many_set_elements, .count = 101, .limit = 100}, "101 set elements exceed the limit of 100"},
      {{.kind = VK::too_many_inserted_rows, .count = 11, .limit = 10}, "11 inserted rows exceed the limit of 10"},
      {{.kind = VK::batch, .batch_error = {.kind = BK::not_root}}, "batch: a batch can only be the root of a plan"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(error.text(), expected);
}

TEST(BatchError, Texts) {
  const std::pair<BatchError, const char*> cases[] = {
      {{.kind = BK::operation_out_of_range, .number = 5}, "operation index 5 is out of range"},
      {{.kind = BK::depends_on_itself, .number = 2}, "operation 2 depends on itself"},
      {{.kind = BK::dependency_cycle, .number = 0}, "the dependencies form a cycle through operation 0"},
      {{.kind = BK::chain_too_long, .number = 17, .limit = 16}, "dependency chain of 17 exceeds the limit of 16"},
      {{.kind = BK::too_many_operations, .number = 1001, .limit = 1000}, "1001 operations exceed the limit of 1000"},
      {{.kind = BK::in_several_atomic_groups, .number = 1}, "operation 1 is in more than one atomic group"},
      {{.kind = BK::empty_atomic_group}, "an atomic group is empty"},
      {{.kind = BK::param_not_in_operation, .number = 1, .param = 4}, "param#4 does not occur in operation 1"},
      {{.kind = BK::binding_type, .number = 0, .param = 2, .field = SharedText("total"), .field_type = type("int64"),
        .param_type = type("string")},
       "`total` of operation 0 is int64, but param#2 is string"},
      {{.kind = BK::no_such_field, .number = 3, .field = SharedText("lines")}, "operation 3 returns no field `lines`"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(error.text(), expected);
}

TEST(TypeFits, ByCase) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"null", "string", true},
      {"null", "struct<R>", true},
      {"decimal<10,2>", "decimal<5,0>", true},
      {"int64", "decimal", true},
      {"int64", "double", true},
      {"decimal<3,1>", "double", true},
      {"double", "decimal", false},
      {"decimal", "int64", false},
      {"string", "string", true},
      {"enum<Color>", "enum<Color>", true},
      {"enum<Color>", "enum<Size>", false},
      {"collection<int64>", "collection<decimal>", false},
      {"collection<int64>", "collection<int64>", true},
      {"struct<R>", "struct<R>", true},
      {"struct<R>", "struct<S>", false},
      {"int64", "collection<int64>", false},
      {"string", "null", false},
  };
  for (const auto& [value, expected, fits] : cases) {
    EXPECT_EQ(type_fits(type(value), type(expected)), fits) << value << " into " << expected;
  }
}

}  // namespace
}  // namespace vorel::ir
