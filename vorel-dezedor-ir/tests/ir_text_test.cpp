#include <vorel/ir/ir_text.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include <vorel/ir/expr_arena.hpp>

namespace vorel::ir {
namespace {

std::expected<ExprId, TextError> read(ExprArena& arena, std::string_view text) { return text::parse_values(arena, text); }

std::string reprint(std::string_view text) {
  ExprArena arena;
  auto id = read(arena, text);
  if (!id) return "error: " + id.error().message;
  return Expr::text(arena, *id);
}

const Value& literal(const ExprArena& arena, ExprId id) { return arena.node(id).get_if<LiteralExpr>()->value; }

TEST(IrText, PrintsBackWhatItReads) {
  const char* cases[] = {
      "(eq $a 1)",
      "(eq {codepoint ascii-ci} $a 'x')",
      "(ne {\"de_DE\" ci} $Name 'it''s')",
      "(lt {unresolved} $a 'x')",
      "(and)",
      "(or (isnull $a) (istrue $b) (not (neg $c)))",
      "(add (sub 1 2) (mul (div 1.5m 2m) (divby 4 (mod 5 3))))",
      "(in $x (list))",
      "(in {codepoint ci} $x (list 1 2 3))",
      "(in $x (collection $xs))",
      "(in $x plan#3 (on a b) (on \"c d\" e {codepoint ci}))",
      "(regex pcre ci $a '^x')",
      "(regex ecmascript cs $a 'x')",
      "(concat {codepoint} 'a' 'b')",
      "(now)",
      "(case (when (gt $a 1) 'big') (when true 'small'))",
      "(cast int16 $a)",
      "(cast collection<byte> $a)",
      "(cast decimal<10,2> $a)",
      "(cast decimal<*,2> $a)",
      "(cast collection<struct<R>> $a)",
      "(isof enum<Ns.Color> $a)",
      "(like $a 'x%')",
      "(any $Items)",
      "(count $Items)",
      "(any $Items x (gt %x/Price 10))",
      "(all $Items x (any %x/Tags x (eq %x 'a')))",
      "(any $Items \"1x\" (eq %\"1x\" 1))",
      "(exists plan#0)",
      "(subquery plan#7 (on Id OrderId))",
      "(enummember Ns.Color Red \"dark blue\")",
      "(param 7 int64)",
      "(db totext $a)",
      "(notdistinct $it $\"it\"/b)",
      "(distinct $a/b/c null)",
      "[int64: 1 null 3]",
      "[decimal<10,2>: 1.5m 2m]",
      "[string:]",
      "(eq $a date'2024-05-01')",
      "(eq $a datetimeoffset'2024-05-01T13:45:00Z')",
      "(eq $a timeofday'13:45:00')",
      "(eq $a duration'-P1DT2H')",
      "(eq $a guid'01234567-89ab-cdef-0123-456789abcdef')",
      "(eq $a uint128'7')",
      "(eq $a json'{\"a\":[1,2]}')",
      "(eq $a binary'0a1b')",
      "(eq $a enum'Ns.Color:-1')",
      "(eq $a 0.25d)",
      "(eq $a INFd)",
      "(eq $a -INFd)",
      "(eq $a NaNd)",
      "(eq $a -7)",
  };
  for (const char* text : cases) EXPECT_EQ(reprint(text), text);
}

TEST(IrText, NormalisesEquivalentSpellings) {
  const std::pair<const char*, const char*> cases[] = {
      {"  1  ", "1"},
      {"(eq {codepoint cs} $a 1)", "(eq {codepoint} $a 1)"},
      {"(eq $it/a $a)", "(eq $a $a)"},
      {"(param +7 int64)", "(param 7 int64)"},
      {"(exists plan#+2)", "(exists plan#2)"},
      {"(eq $a binary'0A1b')", "(eq $a binary'0a1b')"},
      {"(cast decimal<+3,*> $a)", "(cast decimal<3,*> $a)"},
      {"(eq\t$a\n1)", "(eq $a 1)"},
      {"(eq %\"x\" 1)", "error: unbound variable `%x`"},
  };
  for (const auto& [text, printed] : cases) EXPECT_EQ(reprint(text), printed) << text;
}

TEST(IrText, ReportsFaultsWithTheirOffsets) {
  const std::tuple<const char*, const char*, std::uint64_t> cases[] = {
      {"", "unexpected end of input", 0},
      {"   ", "unexpected end of input", 3},
      {"1 2", "unexpected trailing input", 2},
      {"(eq $a", "unexpected end of input", 6},
      {"1.5", "invalid number literal", 0},
      {"(eq $a date'2024-05-01)", "unterminated quoted text", 11},
      {"(eq $a colour'red')", "invalid colour literal", 7},
      {"enum'Color:red'", "invalid enum literal", 0},
      {"enum':3'", "invalid enum literal", 0},
      {"binary'abc'", "invalid binary literal", 0},
      {"date'2024-02-30'", "invalid date literal", 0},
      {"$", "expected a name", 1},
      {"$a/", "expected a name", 3},
      {")", "expected an expression", 0},
      {"\"x\"", "expected an expression", 0},
      {"[int64: 1 'x']", "collection element 1 is string, expected int64", 0},
      {"[int64: [int64:]]", "collections do not nest", 8},
      {"[int64 1]", "expected `type:` after `[`", 1},
      {"[struct<r>: ]", "collection elements must be scalar", 1},
      {"[foo: ]", "unknown type", 1},
      {"[int64: $a]", "expected an expression", 8},
      {"(eq $a)", "expected 2 operand(s), found 1", 1},
      {"(not)", "expected 1 operand(s), found 0", 1},
      {"(foo 1)", "unknown form `foo`", 1},
      {"(Concat 'a' 'b')", "unknown form `Concat`", 1},
      {"('eq' 1 2)", "expected a word", 1},
      {"(in $x (set 1))", "expected `list` or `collection`", 8},
      {"(in $x (collection))", "expected 1 operand(s), found 0", 8},
      {"(in $x 3)", "expected plan#N", 7},
      {"(in $x plan#1 (at a b))", "expected `(on outer inner)`", 15},
      {"(in $x plan#1 (on a))", "expected a name", 19},
      {"(in $x (list 1) 2)", "expected `)`", 16},
      {"(all $Items)", "`all` needs a predicate", 0},
      {"(gt %x/Price 10)", "unbound variable `%x`", 4},
      {"(any $Items 1x (eq 1 1))", "expected a variable name", 12},
      {"(case)", "`case` needs at least one arm", 0},
      {"(case (if $a 1))", "expected `when`", 7},
      {"(case (when $a))", "expected 2 operand(s), found 1", 7},
      {"(cast foo $a)", "unknown type", 6},
      {"(isof int16 $a)", "unknown type", 6},
      {"(param -1 int64)", "expected a parameter number", 7},
      {"(param 4294967296 int64)", "expected a parameter number", 7},
      {"(param 1 foo)", "unknown type", 9},
      {"(db power $a)", "unknown database operation", 4},
      {"(regex perl cs $a 'x')", "expected `ecmascript`, `java` or `pcre`", 7},
      {"(regex pcre CI $a 'x')", "unknown case mode", 12},
      {"(eq {unresolved ci} $a 1)", "expected `}`", 16},
      {"(eq {codepoint xx} $a 1)", "unknown case mode", 15},
      {"(eq {foo} $a 1)", "expected `codepoint`, `unresolved` or a quoted collation name", 5},
      {"(enummember Color 1x)", "expected a member name", 18},
  };
  for (const auto& [text, message, offset] : cases) {
    ExprArena arena;
    const auto result = read(arena, text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), (TextError{message, offset})) << text;
  }
}

TEST(IrText, ReadsLiteralValues) {
  ExprArena arena;
  EXPECT_TRUE(literal(arena, *read(arena, "'it''s'")).eq(Value::string("it's")));
  EXPECT_TRUE(literal(arena, *read(arena, "-7")).eq(Value::int64(-7)));
  EXPECT_TRUE(literal(arena, *read(arena, "1.5m")).eq(Value::decimal(*decimal_from_str("1.5"))));
  EXPECT_TRUE(literal(arena, *read(arena, "1.5d")).eq(Value::double_(1.5)));
  EXPECT_TRUE(std::isnan(*literal(arena, *read(arena, "NaNd")).get_if<double>()));
  EXPECT_TRUE(literal(arena, *read(arena, "binary''")).eq(Value::binary(SharedText(""))));
  EXPECT_TRUE(literal(arena, *read(arena, "enum'Ns.Color:-1'")).eq(Value::enumeration(SharedText("Ns.Color"), -1)));
  EXPECT_TRUE(literal(arena, *read(arena, "binary'0A1b'")).eq(Value::binary(SharedText(std::string("\x0a\x1b")))));
  EXPECT_TRUE(literal(arena, *read(arena, "true")).eq(Value::boolean(true)));
  EXPECT_FALSE(read(arena, "True").has_value());
}

TEST(IrText, ReadsTypeWords) {
  const std::pair<const char*, const char*> valid[] = {
      {"null", "null"}, {"decimal", "decimal"}, {"decimal<*,2>", "decimal<*,2>"}, {"enum<>", "enum<>"},
      {"struct<R>", "struct<R>"}, {"collection<struct<R>>", "collection<struct<R>>"},
      {"collection<enum<A<B>>>", "collection<enum<A<B>>>"}, {"timeofday", "timeofday"}};
  for (const auto& [word, printed] : valid) {
    const auto type = text::parse_type(word);
    ASSERT_TRUE(type.has_value()) << word;
    EXPECT_EQ(type->text(), printed);
  }
  for (const char* word : {"decimal<256,2>", "decimal<,2>", "decimal<1,2,3>", "decimal<-1,2>", "decimal<1>",
                           "collection<null>", "collection<collection<int64>>", "Int64", "int16"}) {
    EXPECT_FALSE(text::parse_type(word).has_value()) << word;
  }
}

TEST(IrText, RecordsSpansAndBindsLambdaVariables) {
  ExprArena arena;
  const auto root = read(arena, "(any $Items x (any %x/Tags x (eq %x 'a')))");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(std::get<OriginSpan>(arena.origin(*root)), (OriginSpan{0, 42}));
  const auto& outer = *arena.node(*root).get_if<LambdaExpr>();
  const auto& inner = *arena.node(outer.predicate->body).get_if<LambdaExpr>();
  const auto& tags = *arena.node(inner.collection).get_if<FieldExpr>();
  const auto& compare = *arena.node(inner.predicate->body).get_if<CompareExpr>();
  EXPECT_EQ(tags.field.var, outer.predicate->var);
  EXPECT_EQ(arena.node(compare.lhs).get_if<FieldExpr>()->field.var, inner.predicate->var);
  EXPECT_NE(outer.predicate->var, inner.predicate->var);
  EXPECT_EQ(std::get<OriginSpan>(arena.origin(inner.collection)), (OriginSpan{19, 26}));
}

TEST(IrText, RefusesExpressionsAtTheNestingLimit) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "(not ";
    text += "true";
    for (int i = 0; i < depth; ++i) text += ")";
    return text;
  };
  ExprArena ok;
  EXPECT_TRUE(read(ok, nested(63)).has_value());
  ExprArena deep;
  const auto result = read(deep, nested(64));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (TextError{"expression nesting depth exceeds the limit of 64", 64 * 5}));
}

}  // namespace
}  // namespace vorel::ir
