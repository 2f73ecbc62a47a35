#include <vorel/ir/typing.hpp>

#include <gtest/gtest.h>

#include <map>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/ir_text.hpp>

namespace vorel::ir {
namespace {

IrType type(std::string_view word) { return text::parse_type(word).value_or(IrType::null()); }

Collation named(std::string_view name) {
  return Collation{.name = {.kind = CollationName::Kind::named, .name = SharedText(name)}, .case_mode = CaseMode::insensitive};
}

// Columns of the current row under "", fields of struct types under their struct name.
class TestEnv : public TypeEnv {
 public:
  struct Field {
    const char* type;
    bool nullable = false;
    std::optional<Collation> collation;
  };
  std::map<std::pair<std::string, std::string>, Field> fields{
      {{"", "Name"}, {"string", false, named("de_DE")}},
      {{"", "Plain"}, {"string"}},
      {{"", "A"}, {"int64"}},
      {{"", "B"}, {"int64"}},
      {{"", "Id"}, {"int64"}},
      {{"", "Opt"}, {"int64", true}},
      {{"", "Flag"}, {"boolean"}},
      {{"", "Bin"}, {"binary"}},
      {{"", "Doc"}, {"json"}},
      {{"", "When"}, {"datetimeoffset"}},
      {{"", "Span"}, {"duration"}},
      {{"", "Shade"}, {"enum<Color>"}},
      {{"", "Tags"}, {"collection<string>"}},
      {{"", "Ids"}, {"collection<int64>"}},
      {{"", "Items"}, {"collection<struct<Item>>"}},
      {{"", "Customer"}, {"struct<Customer>", true}},
      {{"Customer", "Address"}, {"struct<Address>"}},
      {{"Customer", "Phone"}, {"string", false, named("sv_SE")}},
      {{"Item", "Price"}, {"decimal<10,2>"}},
      {{"Item", "Label"}, {"string", true}},
      {{"Item", "Tags"}, {"collection<string>"}},
  };
  std::optional<IrType> row;

  std::optional<TypedField> field_type(std::optional<std::string_view> struct_name, std::string_view field) override {
    auto found = fields.find({std::string(struct_name.value_or("")), std::string(field)});
    if (found == fields.end()) return std::nullopt;
    return TypedField{type(found->second.type), found->second.nullable};
  }
  std::optional<TypedField> subplan_column(PlanId plan) override {
    if (index(plan) == 3) return TypedField{type("int64"), false};
    if (index(plan) == 4) return TypedField{type("string"), true};
    return std::nullopt;
  }
  std::optional<IrType> row_type() override { return row; }
  std::optional<std::int64_t> enum_member(std::string_view enum_type, std::string_view member) override {
    if (enum_type != "Color") return std::nullopt;
    if (member == "Red") return 1;
    if (member == "Blue") return 4;
    return std::nullopt;
  }
  std::optional<Collation> field_collation(std::optional<std::string_view> struct_name, std::string_view field) override {
    auto found = fields.find({std::string(struct_name.value_or("")), std::string(field)});
    if (found == fields.end()) return std::nullopt;
    return found->second.collation;
  }
};

enum class Entry { check, infer };

struct Typed {
  ExprArena arena;
  ExprId root{};
  ExprTypes types;
};

Typed run(std::string_view source, Entry entry, TestEnv& env) {
  Typed out;
  auto root = text::parse_values(out.arena, source);
  EXPECT_TRUE(root.has_value()) << source << ": " << (root ? "" : root.error().message);
  out.root = root.value_or(ExprId{});
  out.types = entry == Entry::check ? typing::check_expr(out.arena, out.root, env) : typing::type_of(out.arena, out.root, env);
  return out;
}

// The root's type ("?" when unknown), then each issue as "at: message".
std::string outcome(const Typed& typed) {
  const auto& root = typed.types.types.get(typed.root);
  std::string out = root ? root->text() : "?";
  for (const auto& issue : typed.types.issues) out += " | " + issue.at + ": " + issue.error.text();
  return out;
}

TEST(Typing, TypesAndIssuesByCase) {
  const std::tuple<Entry, const char*, const char*> cases[] = {
      {Entry::check, "1", "int64 | : expected a boolean, found int64"},
      {Entry::check, "null", "null"},
      {Entry::infer, "1", "int64"},
      {Entry::check, "(and $Flag 1)", "boolean | and[1]: expected a boolean, found int64"},
      {Entry::check, "(not 1)", "boolean | not: expected a boolean, found int64"},
      {Entry::check, "(or $Flag (istrue 'x'))", "boolean | or[1]/istrue: expected a boolean, found string"},
      {Entry::check, "(and (gt $A 1) (eq $B 'x'))", "boolean | and[1]: cannot compare int64 with string"},
      {Entry::check, "(eq $Name 'x')", "boolean | : comparison of strings needs an explicit collation"},
      {Entry::check, "(eq {codepoint} $Name 'x')", "boolean"},
      {Entry::check, "(eq {codepoint} $Age 5)", "boolean | lhs: unknown field `Age`"},
      {Entry::check, "(eq {codepoint} $A 5)", "boolean | : collation given for a comparison that is not between strings"},
      {Entry::check, "(eq $Name null)", "boolean"},
      {Entry::check, "(contains $Name 'x')", "boolean | : comparison of strings needs an explicit collation"},
      {Entry::check, "(contains {codepoint} $Tags $Tags)", "boolean"},
      {Entry::check, "(eq {codepoint} (length {codepoint} $Name) 1)",
       "boolean | lhs: collation given for a comparison that is not between strings | : collation given for a "
       "comparison that is not between strings"},
      {Entry::check, "(in {codepoint} $Id (list 1 2))", "boolean | : collation given for a comparison that is not between strings"},
      {Entry::check, "(in $Name (list 'a' 1))", "boolean | set[1]: cannot compare string with int64"},
      {Entry::check, "(in $Id (list 1 'x' 2))", "boolean | set[1]: cannot compare int64 with string"},
      {Entry::check, "(in {codepoint} $Name (list))", "boolean | : collation given for a comparison that is not between strings"},
      {Entry::check, "(in $Name (list))", "boolean"},
      {Entry::check, "(in $Id (collection $Ids))", "boolean"},
      {Entry::check, "(in $Id (collection $Tags))", "boolean | set: cannot compare int64 with string"},
      {Entry::check, "(in $Id (collection $Items))", "boolean | set: expected a collection, found collection<struct<Item>>"},
      {Entry::check, "(in $Id (collection $A))", "boolean | set: expected a collection, found int64"},
      {Entry::check, "(in $Id plan#3)", "boolean"},
      {Entry::check, "(in $Id plan#4)", "boolean | : cannot compare int64 with string"},
      {Entry::check, "(in $Id plan#9)", "boolean | : sub-plan plan#9 is unknown or does not have exactly one column"},
      {Entry::check, "(like $Name 'a%')", "boolean | : comparison of strings needs an explicit collation"},
      {Entry::check, "(like $Name null)", "boolean"},
      {Entry::check, "(like $A 'a%')", "boolean | : like input and pattern must be strings, found int64 and string"},
      {Entry::check, "(regex pcre ci $Name 'a')", "boolean"},
      {Entry::check, "(regex pcre ci $A 'a')", "boolean | : regex input and pattern must be strings, found int64 and string"},
      {Entry::infer, "$Customer/Address/City", "? | : unknown field `Customer/Address/City`"},
      {Entry::infer, "$Customer/Phone/Area", "? | : `Customer/Phone` is string, which has no properties"},
      {Entry::infer, "$Items/Price", "? | : `Items` is a collection; use a lambda (any/all) to reach its elements"},
      {Entry::infer, "$Nope", "? | : unknown field `Nope`"},
      {Entry::infer, "$it", "? | : unknown field `$it`"},
      {Entry::infer, "(any $Items x (gt %x/Price 10))", "boolean"},
      {Entry::infer, "(count $Items x (any %x/Tags y (eq {codepoint} %y 'a')))", "int64"},
      {Entry::infer, "(any $Items x (eq %x/Nope 1))", "boolean | predicate/lhs: unknown field `x/Nope`"},
      {Entry::infer, "(any $Tags x (eq %x/Len 1))", "boolean | predicate/lhs: `x` is string, which has no properties"},
      {Entry::infer, "(any $Items x (gt %x/Price 'a'))", "boolean | predicate: cannot compare decimal<10,2> with string"},
      {Entry::infer, "(any $Items x 5)", "boolean | predicate: expected a boolean, found int64"},
      {Entry::infer, "(any $Nope x (eq %x/Bad 1))", "boolean | collection: unknown field `Nope`"},
      {Entry::infer, "(count $Name)", "int64 | collection: expected a collection, found string"},
      {Entry::infer, "(any null x (eq %x 1))", "boolean"},
      {Entry::infer, "(enummember Color Red Blue)", "enum<Color>"},
      {Entry::infer, "(enummember Color Red Green)", "? | : `Green` is not a member of enum type Color"},
      {Entry::check, "(exists plan#3 (on Id CustomerId))", "boolean"},
      {Entry::check, "(exists plan#3 (on Nope CustomerId))", "boolean | : unknown field `$Nope`"},
      {Entry::infer, "(subquery plan#3)", "int64"},
      {Entry::infer, "(subquery plan#8)", "? | : sub-plan plan#8 is unknown or does not have exactly one column"},
      {Entry::infer, "(add $When $Span)", "datetimeoffset"},
      {Entry::infer, "(add $Span $When)", "? | : `add` is not defined for duration and datetimeoffset"},
      {Entry::infer, "(add (neg 'a') 1)", "? | lhs: negation is not defined for string"},
      {Entry::infer, "(neg $Span)", "duration"},
      {Entry::infer, "(substring 'abc' 1 2 3)", "? | : `substring` takes 2 or 3 argument(s), found 4"},
      {Entry::infer, "(substring 'abc' (add 'x' 1))", "? | substring[1]: `add` is not defined for string and int64"},
      {Entry::infer, "(db round 2.5d 'x')", "? | : `db.round` is not defined for (double, string)"},
      {Entry::infer, "(db add 1 (db totext 'a'))", "? | db.add[1]: `db.totext` is not defined for (string)"},
      {Entry::infer, "(cast int64 true)", "? | : cannot cast boolean to int64"},
      {Entry::infer, "(cast int16 'x')", "int64"},
      {Entry::infer, "(case (when $Flag 1) (when $Flag 2.5m))", "decimal"},
      {Entry::infer, "(case (when $Flag 1) (when $Flag 'x') (when $Flag true))",
       "? | case[1]/then: `case` results have incompatible types int64 and string"},
      {Entry::infer, "(case (when 1 1))", "int64 | case[0]/when: expected a boolean, found int64"},
      {Entry::infer, "(has $Shade enum'Color:1')", "boolean"},
      {Entry::infer, "(and (eq $Doc $Doc) (lt $Bin null))",
       "boolean | and[0]: cannot compare json with json | and[1]: binary has no ordering"},
  };
  for (const auto& [entry, source, expected] : cases) {
    TestEnv env;
    EXPECT_EQ(outcome(run(source, entry, env)), expected) << source;
  }
}

TEST(Typing, RowTypeNamesWhatItDenotes) {
  TestEnv env;
  env.row = type("struct<Order>");
  auto typed = run("$it", Entry::infer, env);
  EXPECT_EQ(outcome(typed), "struct<Order>");
  EXPECT_FALSE(typed.types.nullable.get(typed.root));
}

TEST(Typing, VariableOutsideItsLambda) {
  TestEnv env;
  ExprArena arena;
  auto var = arena.add_var(SharedText("x"));
  ASSERT_TRUE(var.has_value());
  auto path = arena.add(FieldExpr{FieldRef{.var = *var, .path = {SharedText("Price")}}});
  ASSERT_TRUE(path.has_value());
  auto types = typing::type_of(arena, *path, env);
  ASSERT_EQ(types.issues.size(), 1u);
  EXPECT_EQ(types.issues[0].error.text(), "lambda variable `x` is used outside the lambda that binds it");
  EXPECT_FALSE(types.types.get(*path).has_value());
}

TEST(Typing, IssuesCarryTrailAndOrigin) {
  TestEnv env;
  auto typed = run("(and (gt $A 1) (eq $B 'x'))", Entry::check, env);
  ASSERT_EQ(typed.types.issues.size(), 1u);
  const auto& issue = typed.types.issues[0];
  const auto& items = typed.arena.node(typed.root).get_if<AndExpr>()->items;
  EXPECT_EQ(issue.expr, items[1]);
  EXPECT_EQ(issue.trail, (std::vector<ExprId>{items[1], typed.root}));
  auto* span = std::get_if<OriginSpan>(&issue.origin);
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->start, 15u);
}

TEST(Typing, NullabilityByKind) {
  const std::pair<const char*, bool> cases[] = {
      {"(eq $Opt 1)", true},
      {"(eq $A 1)", false},
      {"(notdistinct $Opt 1)", false},
      {"(isnull $Opt)", false},
      {"(case (when $Flag 1))", true},
      {"(case (when true 1))", false},
      {"(case (when true $Opt))", true},
      {"$Customer/Phone", true},
      {"(any $Items x (eq %x/Label 'a'))", true},
      {"(any $Items x (gt %x/Price 1))", false},
      {"(any $Tags x (eq {codepoint} %x 'a'))", true},
      {"(cast double $A)", false},
      {"(cast string $A)", true},
      {"(cast int64 $A)", false},
      {"(now)", false},
      {"(length $Name)", false},
      {"(in $A (list 1 $Opt))", true},
      {"(in $A (collection $Ids))", true},
      {"(in $A plan#3)", false},
      {"(param 1 int64)", true},
      {"(count $Items)", false},
      {"(enummember Color Red)", false},
      {"null", true},
  };
  for (const auto& [source, expected] : cases) {
    TestEnv env;
    auto typed = run(source, Entry::infer, env);
    EXPECT_EQ(typed.types.nullable.get(typed.root), expected) << source;
  }
}

TEST(Typing, CollationTravelsThroughCallsCasesAndCasts) {
  const std::pair<const char*, const char*> cases[] = {
      {"$Name", "{\"de_DE\" ci}"},
      {"$Plain", "-"},
      {"$Customer/Phone", "{\"sv_SE\" ci}"},
      {"(tolower $Name)", "{\"de_DE\" ci}"},
      {"(concat $Plain (trim $Customer/Phone))", "{\"sv_SE\" ci}"},
      {"(case (when $Flag $Plain) (when true (toupper $Name)))", "{\"de_DE\" ci}"},
      {"(cast string $Name)", "{\"de_DE\" ci}"},
      {"(length $Name)", "-"},
      {"'x'", "-"},
  };
  for (const auto& [source, expected] : cases) {
    TestEnv env;
    auto typed = run(source, Entry::infer, env);
    const auto& collation = typed.types.collations.get(typed.root);
    EXPECT_EQ(collation ? collation->text() : "-", expected) << source;
  }
}

// Types, resolves with the given default and types again; returns the reprinted tree and the
// second typing's outcome.
std::string resolve_and_retype(std::string_view source, const std::optional<Collation>& fallback,
                               std::size_t expected_pending) {
  TestEnv env;
  auto typed = run(source, Entry::check, env);
  EXPECT_TRUE(typed.types.issues.empty()) << source;
  EXPECT_EQ(typed.types.pending_collations.size() + typed.types.pending_enum_literals.size(), expected_pending) << source;
  auto resolved = typing::resolve(typed.arena, typed.types, fallback);
  EXPECT_TRUE(resolved.has_value()) << source;
  typed.types = typing::check_expr(typed.arena, typed.root, env);
  return Expr::text(typed.arena, typed.root) + " => " + outcome(typed);
}

TEST(Typing, ResolveSettlesPendingItems) {
  const auto fallback = std::optional<Collation>(Collation{});
  const std::tuple<const char*, std::optional<Collation>, std::size_t, const char*> cases[] = {
      {"(eq {unresolved} $Name 'x')", std::nullopt, 1, "(eq {\"de_DE\" ci} $Name 'x') => boolean"},
      {"(eq {unresolved} (tolower $Name) 'x')", std::nullopt, 1, "(eq {\"de_DE\" ci} (tolower $Name) 'x') => boolean"},
      {"(eq {unresolved} $Plain 'x')", fallback, 1, "(eq {codepoint} $Plain 'x') => boolean"},
      {"(eq {unresolved} $Plain 'x')", std::nullopt, 1,
       "(eq $Plain 'x') => boolean | : comparison of strings needs an explicit collation"},
      {"(eq {unresolved} $A 5)", fallback, 1, "(eq $A 5) => boolean"},
      {"(in {unresolved} $Name (list 'a'))", std::nullopt, 1, "(in {\"de_DE\" ci} $Name (list 'a')) => boolean"},
      {"(like {unresolved} $Name 'a%')", std::nullopt, 1, "(like {\"de_DE\" ci} $Name 'a%') => boolean"},
      {"(contains {unresolved} $Customer/Phone 'a')", std::nullopt, 1,
       "(contains {\"sv_SE\" ci} $Customer/Phone 'a') => boolean"},
      {"(eq $Shade (enummember Color Red Blue))", std::nullopt, 1, "(eq $Shade enum'Color:5') => boolean"},
      {"(has $Shade (enummember Color))", std::nullopt, 1, "(has $Shade enum'Color:0') => boolean"},
  };
  for (const auto& [source, fallback_collation, pending, expected] : cases) {
    EXPECT_EQ(resolve_and_retype(source, fallback_collation, pending), expected) << source;
  }
}

TEST(Typing, PendingCollationRecordsStringsAndInheritance) {
  TestEnv env;
  auto strings = run("(eq {unresolved} $Name 'x')", Entry::check, env);
  ASSERT_EQ(strings.types.pending_collations.size(), 1u);
  EXPECT_TRUE(strings.types.pending_collations[0].strings);
  EXPECT_EQ(strings.types.pending_collations[0].inherited, named("de_DE"));
  auto numbers = run("(eq {unresolved} $A 5)", Entry::check, env);
  ASSERT_EQ(numbers.types.pending_collations.size(), 1u);
  EXPECT_FALSE(numbers.types.pending_collations[0].strings);
  EXPECT_FALSE(numbers.types.pending_collations[0].inherited.has_value());
}

TEST(ExprMapTest, ReadsDefaultsAndGrowsAtBothEnds) {
  ExprMap<int> map(7);
  EXPECT_EQ(map.get(ExprId{4}), 7);
  map.set(ExprId{5}, 1);
  map.set(ExprId{2}, 2);
  map.set(ExprId{9}, 3);
  EXPECT_EQ(map.get(ExprId{2}), 2);
  EXPECT_EQ(map.get(ExprId{3}), 7);
  EXPECT_EQ(map.get(ExprId{5}), 1);
  EXPECT_EQ(map.get(ExprId{8}), 7);
  EXPECT_EQ(map.get(ExprId{9}), 3);
  EXPECT_EQ(map.get(ExprId{1}), 7);
  EXPECT_EQ(map.get(ExprId{10}), 7);
}

}  // namespace
}  // namespace vorel::ir
