#include <vorel/planner/capabilities.hpp>

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>

#include "caps_check.hpp"
#include "planning.hpp"

namespace vorel::planner {
namespace {

using ir::SharedText;

ir::ColumnList orders_row() {
  auto column = [](std::string_view name, ir::ScalarKind kind) {
    return ir::OutputColumn{SharedText(name), ir::IrType::of(ir::ScalarType::of(kind)), true};
  };
  return std::make_shared<const std::vector<ir::OutputColumn>>(std::vector<ir::OutputColumn>{
      column("Id", ir::ScalarKind::int64), column("Name", ir::ScalarKind::string),
      column("Price", ir::ScalarKind::decimal), column("Ratio", ir::ScalarKind::double_)});
}

struct ExprCase {
  std::string_view expr;
  std::function<void(BackendCapabilities&)> tweak;
  std::string_view expected;  // empty: passes
};

const ExprCase expr_cases[] = {
    {"(eq $Id 1)", {}, ""},
    {"(eq $Id 1)", [](BackendCapabilities& c) { c.filter.reset(); }, "missing query.filter.comparison (Orders@main)"},
    {"$Id", [](BackendCapabilities& c) { c.filter.reset(); }, ""},
    {"(notdistinct $Id 1)", [](BackendCapabilities& c) { c.filter->comparison = false; }, ""},
    {"(istrue (gt $Id 1))", [](BackendCapabilities& c) { c.filter->null_safe_comparison = false; },
     "missing query.filter.null_safe_comparison (Orders@main)"},
    {"(neg $Nothing)", {}, "missing query.filter.arithmetic_ops[?].neg (Orders@main)"},
    {"(in $Id (collection $Ids))", {}, ""},
    {"(eq $Ratio $Price)", [](BackendCapabilities& c) {
       c.filter->types.emplace();
       for (auto& entry : *c.filter->types) entry = TypeSupport{true, true, true, true, true, false};
       (*c.filter->types)[std::size_t(ScalarKind::decimal)]->scaled = true;
     },
     "missing query.filter.types[decimal].scaled (a stored decimal read as a double) (Orders@main)"},
    {"(eq (case (when (gt $Id 1) 1.50m) (when true 2.5m)) 1m)", [](BackendCapabilities& c) {
       c.filter->types.emplace();
       for (auto& entry : *c.filter->types) entry = TypeSupport{true, true, true, true, true, true};
     },
     "missing query.filter.types[decimal].scaled (a decimal case whose arms have different scales) (Orders@main)"},
    {"(eq (case (when (gt $Id 1) 1.50m) (when true 2.50m)) 1m)", [](BackendCapabilities& c) {
       c.filter->types.emplace();
       for (auto& entry : *c.filter->types) entry = TypeSupport{true, true, true, true, true, true};
     },
     ""},
    {"(eq (cast int16 $Id) 1)", [](BackendCapabilities& c) {
       c.filter->cast = false;
       c.filter->text_casts = {ScalarKind::int64};
     },
     "missing query.filter.cast (Orders@main)"},
    {"(eq $Id 1)", [](BackendCapabilities& c) { c.filter->comparison = false; }, "missing query.filter.comparison (Orders@main)"},
    {"(notdistinct $Id 1)", [](BackendCapabilities& c) { c.filter->null_safe_comparison = false; },
     "missing query.filter.null_safe_comparison (Orders@main)"},
    {"(regex ecmascript ci $Name 'x')", [](BackendCapabilities& c) { c.filter->regex->case_modes = {CaseMode::sensitive}; },
     "missing query.filter.regex[EcmaScript Insensitive] (Orders@main)"},
    {"(gt (add $Id 1) 2)", [](BackendCapabilities& c) { c.filter->arithmetic_ops[1] = {ArithOp::sub}; },
     "missing query.filter.arithmetic_ops[int64].add (Orders@main)"},
    {"(gt (divby $Id 2) 1)", {}, ""},
    {"(eq (startswith {codepoint} $Name 'a') true)", [](BackendCapabilities& c) { c.filter->functions.erase(FilterFunction::startswith); },
     "missing query.filter.functions[startswith] (Orders@main)"},
    {"(eq (db round $Price) 1m)", [](BackendCapabilities& c) { c.filter->database_functions = {}; },
     "missing query.filter.database[round] (Orders@main)"},
    {"(in $Id (list 1 2 3))", [](BackendCapabilities& c) { c.filter->max_in_list = 3; }, ""},
    {"(in $Id (list 1 2 3 4))", [](BackendCapabilities& c) { c.filter->max_in_list = 3; },
     "missing query.filter.max_in_list (Orders@main)"},
    {"(eq {codepoint} $Name 'x')", [](BackendCapabilities& c) { c.filter->types.emplace(); },
     "missing query.filter.types[string].equality (Orders@main)"},
    {"(eq {\"de\" ci} $Name 'x')", [](BackendCapabilities& c) { c.collations->any_name = false; },
     "missing collations[de Insensitive].Equality (Orders@main)"},
    {"(like {codepoint} $Name 'a%')", [](BackendCapabilities& c) { c.collations->entries.front().uses = {CollationUse::equality}; },
     "missing collations[codepoint Sensitive].Like (Orders@main)"},
    {"(eq (cast string $Id) '1')", [](BackendCapabilities& c) { c.filter->cast = false; }, "missing query.filter.cast (Orders@main)"},
    {"(eq (cast string $Id) '1')",
     [](BackendCapabilities& c) {
       c.filter->cast = false;
       c.filter->text_casts = {ScalarKind::int64};
     },
     ""},
    {"(eq (case (when (gt $Id 1) 'a')) 'a')", [](BackendCapabilities& c) { c.filter->case_ = false; },
     "missing query.filter.case (Orders@main)"},
};

TEST(CheckExprCaps, NamesTheFirstMissingCapability) {
  const SourceKey orders{SharedText("Orders"), SharedText("main")};
  for (const ExprCase& c : expr_cases) {
    SCOPED_TRACE(c.expr);
    ir::ExprArena arena;
    auto root = ir::text::parse_values(arena, c.expr);
    ASSERT_TRUE(root.has_value()) << root.error().message;
    BackendCapabilities caps = residual_capabilities();
    caps.filter->database_functions = IdSet<DatabaseFunction>::first(database_function_count);
    for (auto& ops : caps.filter->arithmetic_ops) ops = IdSet<ArithOp>::first(7);
    if (c.tweak) c.tweak(caps);
    auto cut = check_expr_caps(arena, *root, orders_row(), SourceList{{&orders, &caps}});
    EXPECT_EQ(cut ? cut->text() : std::string(), c.expected);
  }
}

TEST(CheckExprCaps, NamesTheFirstSourceThatLacksIt) {
  const SourceKey a{SharedText("A"), SharedText("main")};
  const SourceKey b{SharedText("B"), SharedText("main")};
  BackendCapabilities with = residual_capabilities();
  BackendCapabilities without = residual_capabilities();
  without.filter->like = false;
  ir::ExprArena arena;
  auto root = ir::text::parse_values(arena, "(like {codepoint} $Name 'x')");
  ASSERT_TRUE(root.has_value());
  auto cut = check_expr_caps(arena, *root, orders_row(), SourceList{{&a, &with}, {&b, &without}});
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text(), "missing query.filter.like (B@main)");
  // A source that declared nothing lacks every capability.
  cut = check_expr_caps(arena, *root, orders_row(), SourceList{{&a, nullptr}, {&b, &without}});
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text(), "missing query.filter.like (A@main)");
}

struct TypeUseCase {
  std::optional<TypeSupport> support;  // the decimal entry of a types table
  std::string_view use;
  bool passes;
};

TEST(CheckTypeUse, SumAndAvgFallBackToArithmetic) {
  const TypeUseCase cases[] = {
      {TypeSupport{.sum = true}, "sum", true},
      {TypeSupport{.sum = true}, "avg", false},
      {TypeSupport{.arithmetic = true}, "avg", true},
      {TypeSupport{.equality = true}, "ordering", false},
      {std::nullopt, "equality", false},
  };
  const SourceKey orders{SharedText("Orders"), SharedText("main")};
  const auto decimal = ir::IrType::of(ir::ScalarType::decimal(10, 2));
  for (const TypeUseCase& c : cases) {
    SCOPED_TRACE(c.use);
    BackendCapabilities caps = residual_capabilities();
    caps.filter->types.emplace();
    (*caps.filter->types)[std::size_t(ScalarKind::decimal)] = c.support;
    auto cut = check_type_use(SourceList{{&orders, &caps}}, decimal, c.use);
    EXPECT_EQ(!cut.has_value(), c.passes);
  }
  // Without a types table, and for a source that declared nothing, nothing is restricted.
  BackendCapabilities open = residual_capabilities();
  EXPECT_FALSE(check_type_use(SourceList{{&orders, &open}}, std::nullopt, "equality").has_value());
  EXPECT_FALSE(check_type_use(SourceList{{&orders, nullptr}}, decimal, "equality").has_value());
}

TEST(ResidualCapabilities, DeclareWhatTheServerCanRun) {
  const BackendCapabilities caps = residual_capabilities();
  ASSERT_TRUE(caps.filter.has_value());
  EXPECT_FALSE(caps.filter->types.has_value());
  EXPECT_FALSE(caps.filter->max_in_list.has_value());
  EXPECT_TRUE(caps.filter->database_functions.empty());
  EXPECT_TRUE(caps.filter->functions.contains(FilterFunction::has));
  EXPECT_FALSE(caps.native);
  ASSERT_TRUE(caps.search.has_value());
  EXPECT_FALSE(caps.search->text);
  EXPECT_TRUE(caps.search->vector);
  EXPECT_FALSE(caps.statement.has_value());
  ASSERT_TRUE(caps.preconditions.has_value());
  EXPECT_TRUE(caps.preconditions->expected_values);
  EXPECT_FALSE(caps.preconditions->etag_version_column || caps.preconditions->etag_derived);
  ASSERT_TRUE(caps.collations.has_value());
  EXPECT_TRUE(caps.collations->any_name);
}

TEST(KeyNames, UseTheNamesKeysAreWrittenWith) {
  EXPECT_EQ(key_name(RegexFlavour::ecma_script), "EcmaScript");
  EXPECT_EQ(key_name(CaseMode::ascii_insensitive), "AsciiInsensitive");
  EXPECT_EQ(key_name(ScalarKind::time_of_day), "timeofday");
  EXPECT_EQ(key_name(ScalarKind::enum_), "enum");
  EXPECT_EQ(key_name(ArithOp::div_by), "divby");
  EXPECT_EQ(key_name(ArithOp::neg), "neg");
  EXPECT_EQ(key_name(FilterFunction::has), "has");
  EXPECT_EQ(key_name(DatabaseFunction::totime), "totime");
  EXPECT_EQ(key_name(CollationUse::sort), "Sort");
}

class OneBudget final : public SourceResolver {
 public:
  explicit OneBudget(std::optional<std::uint32_t> budget) {
    BackendCapabilities caps = residual_capabilities();
    if (budget) caps.statement = StatementCaps{std::nullopt, budget, false, false};
    caps_ = std::make_shared<const BackendCapabilities>(std::move(caps));
  }
  CapabilitiesRef resolve(const SourceKey&) override { return caps_; }

 private:
  CapabilitiesRef caps_;
};

struct BatchCase {
  std::optional<std::uint32_t> budget;
  std::size_t keys;
  std::uint32_t key_batch;
  std::uint32_t expected;  // 0: refused
};

TEST(KeyBatchRows, LargestPowerOfTwoWithinBudgetAndKeyBatch) {
  const BatchCase cases[] = {
      {std::nullopt, 1, 8192, 8192},  // 60000 without a declaration
      {60000, 8, 8192, 4096},         // 7500 rounds down
      {std::nullopt, 1, 1000, 512},
      {30000, 3, 8192, 8192},
      {30000, 3, 5000, 4096},
      {30000, 4, 8192, 4096},         // 7500
      {60000, 1, 65536, 32768},
      {30000, 1, 65536, 16384},
      {60000, 1, 0, 1},               // a key batch of 0 counts as 1
      {30000, 0, 8192, 8192},         // no key still binds a row
      {1, 2, 8192, 0},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budget.value_or(0) << " / " << c.keys << " keys, key batch " << c.key_batch);
    ir::Plan plan;
    auto scan = plan.add(ir::ScanNode{ir::SourceRef{SharedText("Lines"), SharedText("db")}});
    ASSERT_TRUE(scan.has_value());
    OneBudget resolver(c.budget);
    SourceCache cache;
    cache.fill(SourceKey{SharedText("Lines"), SharedText("db")}, resolver);
    auto rows = key_batch_rows(cache, c.key_batch, plan, *scan, c.keys);
    if (c.expected == 0) {
      ASSERT_FALSE(rows.has_value());
      EXPECT_EQ(rows.error().message, "plan#0: a key row exceeds the backend's bound-parameter budget");
    } else {
      ASSERT_TRUE(rows.has_value()) << rows.error().message;
      EXPECT_EQ(*rows, c.expected);
    }
  }
}

}  // namespace
}  // namespace vorel::planner
