// A Sort over a stored table's plain columns is served by walking the table in that order: the
// rows must be exactly those the buffering Sort gives over the same rows, a page must stop
// pulling once it has its rows, and the orders a table keeps must stay bounded.
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exec/scan_order.hpp"
#include "exec_fixture.hpp"

namespace vorel::residual {
namespace {

using testing::column;
using testing::Fixture;
using testing::key;
using testing::row;
using Rows = std::vector<std::string>;

// Stored in key order; `a` has ties and nulls, `s` differs only by case in places.
std::vector<Row> shop_rows() {
  return {row({"1", "3", "'b'"}), row({"2", "null", "'B'"}), row({"3", "1", "'a'"}), row({"4", "3", "'A'"}),
          row({"5", "2", "'c'"}), row({"6", "1", "'b'"}),    row({"7", "null", "'a'"}), row({"8", "2", "'C'"})};
}

std::vector<ir::ColumnDecl> shop_columns() { return {column("k", "int64"), column("a", "int64"), column("s", "string")}; }

ir::Collation insensitive() { return testing::case_mode(ir::CaseMode::insensitive); }

struct OrderCase {
  std::string name;
  std::function<ir::PlanId(Fixture&, ir::PlanId)> build;  // the plan over a leaf holding the rows
  bool served = true;                                      // whether the scan serves the Sort
};

ir::PlanId sort_of(Fixture& f, ir::PlanId input, std::vector<ir::SortKey> keys) {
  return f.add(ir::SortNode{std::move(keys), input});
}

const std::vector<OrderCase>& order_cases() {
  static const std::vector<OrderCase> cases = {
      {"the key ascending", [](Fixture& f, ir::PlanId in) { return sort_of(f, in, {key(f.expr("$k"))}); }},
      {"a column with ties and nulls first",
       [](Fixture& f, ir::PlanId in) { return sort_of(f, in, {key(f.expr("$a"))}); }},
      {"a column descending, nulls last",
       [](Fixture& f, ir::PlanId in) { return sort_of(f, in, {key(f.expr("$a"), true, true)}); }},
      {"a text under a case mode, then the key descending",
       [](Fixture& f, ir::PlanId in) {
         return sort_of(f, in, {key(f.expr("$s"), false, false, insensitive()), key(f.expr("$k"), true)});
       }},
      {"a filter below the sort and an offset page above it",
       [](Fixture& f, ir::PlanId in) {
         const auto filtered = f.add(ir::FilterNode{in, f.expr("(gt $a 0)")});
         const auto sort = sort_of(f, filtered, {key(f.expr("$a"), true)});
         return f.add(ir::PageNode{ir::OffsetPaging{f.expr("1"), f.expr("3")}, sort});
       }},
      {"a projection renaming and reordering the sort column",
       [](Fixture& f, ir::PlanId in) {
         const auto projected = f.add(ir::ProjectNode{
             {ir::NamedExpr{ir::SharedText("t"), f.expr("$s")}, ir::NamedExpr{ir::SharedText("b"), f.expr("$a")}}, in});
         return sort_of(f, projected, {key(f.expr("$b"), false, true), key(f.expr("$t"), false, false, insensitive())});
       }},
      {"a keyset page after a token",
       [](Fixture& f, ir::PlanId in) {
         const auto sort = sort_of(f, in, {key(f.expr("$a"), false, true), key(f.expr("$k"))});
         return f.add(ir::PageNode{ir::TokenPaging{f.expr("3"), std::vector<ir::ExprId>{f.expr("1"), f.expr("6")}}, sort});
       }},
      {"a counted page",
       [](Fixture& f, ir::PlanId in) {
         const auto counted = f.add(ir::CountNode{in, ir::CountMode::exact});
         const auto sort = sort_of(f, counted, {key(f.expr("$a"), true)});
         return f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("2")}, sort});
       }},
      {"a computed key is sorted as before",
       [](Fixture& f, ir::PlanId in) { return sort_of(f, in, {key(f.expr("(add $a 10)"))}); }, false},
      {"a sort above a union is sorted as before",
       [](Fixture& f, ir::PlanId in) { return sort_of(f, f.add(ir::UnionNode{{in}}), {key(f.expr("$k"), true)}); },
       false},
  };
  return cases;
}

struct Outcome {
  Rows rows;
  std::map<std::uint32_t, std::uint64_t> counts;
  bool served = false;
};

// Runs a case over the stored table (optionally under a budget of one held row) or, for the
// reference, over the same rows bound as an input, which is never served by a table's order.
Outcome run_case(const OrderCase& c, bool stored, std::optional<std::uint64_t> budget = std::nullopt,
                 bool packed = false) {
  Fixture f;
  ir::PlanId leaf;
  if (stored) {
    if (packed) f.provider->add_packed("Shop", shop_columns(), shop_rows());
    else f.provider->add("Shop", shop_columns(), shop_rows());
    f.provider->set_keys("Shop", {ir::SharedText("k")});
    leaf = f.scan("Shop");
  } else {
    leaf = f.input(0, shop_columns(), shop_rows());
  }
  const ir::PlanId root = c.build(f, leaf);
  if (budget) f.request.limits.residual_rows = *budget;
  Outcome out;
  auto program = f.compile(root);
  EXPECT_TRUE(program.has_value()) << c.name;
  if (program) out.served = !(*program)->ordered_sorts.empty();
  out.rows = f.run(root);
  for (const auto& [node, count] : f.context->counts) out.counts[ir::index(node)] = count;
  return out;
}

TEST(ScanOrder, ServedSortsGiveTheRowsOfTheBufferingSort) {
  for (const OrderCase& c : order_cases()) {
    const Outcome reference = run_case(c, false);
    ASSERT_FALSE(reference.rows.empty()) << c.name;
    // A buffering Sort would hold more than one row; a served one holds none.
    for (const bool packed : {false, true}) {
      const Outcome stored = run_case(c, true, c.served ? std::optional<std::uint64_t>(1) : std::nullopt, packed);
      EXPECT_EQ(stored.rows, reference.rows) << c.name << (packed ? " (packed)" : "");
      EXPECT_EQ(stored.counts, reference.counts) << c.name << (packed ? " (packed)" : "");
      if (c.served) {
        EXPECT_TRUE(stored.served) << c.name;
      }
    }
  }
}

TEST(ScanOrder, AnUnknownOrderAfterTheKeptOnesFallsBackToTheSort) {
  Fixture f;
  f.provider->add("Shop", shop_columns(), shop_rows());
  const SharedRows rows = f.provider->rows_of("Shop");
  const auto order_by = [](std::uint64_t column, bool descending, bool key_order) {
    ScanOrder order;
    order.columns = {column};
    order.orders = {KeyOrder{descending, false, 2}};
    order.key_order = key_order;
    order.signature = fmt::format("{}order {}:{}", key_order ? "key " : "", column, int(descending));
    return order;
  };
  // The key order of a table already stored in it costs no permutation.
  const auto by_key = ordered_positions(*rows, order_by(0, false, true));
  ASSERT_TRUE(by_key.has_value());
  EXPECT_EQ(*by_key, nullptr);
  std::vector<ScanOrder> others;
  for (std::uint64_t column : {0, 1, 2}) {
    for (bool descending : {false, true}) {
      if (column != 0 || descending) others.push_back(order_by(column, descending, false));
    }
  }
  ASSERT_GT(others.size(), max_kept_orders);
  for (std::size_t i = 0; i < others.size(); ++i) {
    const auto positions = ordered_positions(*rows, others[i]);
    EXPECT_EQ(positions.has_value(), i < max_kept_orders) << others[i].signature;
  }
  // A kept order is answered again, the same object, and the key order is never refused.
  const auto again = ordered_positions(*rows, others[1]);
  ASSERT_TRUE(again.has_value() && *again);
  EXPECT_EQ(again->get(), ordered_positions(*rows, others[1])->get());
  const std::vector<std::uint64_t> descending_key{7, 6, 5, 4, 3, 2, 1, 0};
  EXPECT_EQ(**ordered_positions(*rows, others[0]), descending_key);
  EXPECT_TRUE(ordered_positions(*rows, order_by(0, false, true)).has_value());
}

TEST(ScanOrder, APageOverAHugeOrderedTablePullsOnlyWhatItReturns) {
  constexpr std::int64_t size = 200'000;
  std::vector<Row> rows;
  rows.reserve(size);
  for (std::int64_t i = 0; i < size; ++i) rows.push_back(Row{ir::Value::int64(i), ir::Value::int64(i % 7)});
  struct PageCase {
    std::string name;
    bool descending;
    Rows expected;
  };
  const std::vector<PageCase> cases = {
      {"the key order the table stands in", false, {"2, 2", "3, 3", "4, 4"}},
      {"the reverse order, built once", true, {"199997, 0", "199996, 6", "199995, 5"}},
  };
  for (const PageCase& c : cases) {
    Fixture f;
    f.provider->add_packed("Big", {column("k", "int64"), column("m", "int64")}, rows);
    f.provider->set_keys("Big", {ir::SharedText("k")});
    const auto counted = f.add(ir::CountNode{f.scan("Big"), ir::CountMode::exact});
    const auto sort = f.add(ir::SortNode{{key(f.expr("$k"), c.descending)}, counted});
    const auto page = f.add(ir::PageNode{ir::OffsetPaging{f.expr("2"), f.expr("3")}, sort});
    f.request.limits.residual_rows = 10;
    EXPECT_EQ(f.run(page), c.expected) << c.name;
    // Each pulled row ticks the run's clock once; the count comes without pulling the rest.
    EXPECT_LE(f.context->ticks, 6u) << c.name;
    EXPECT_EQ(f.context->counts.at(counted), std::uint64_t(size)) << c.name;
  }
}

// Order lines keyed by (o, p): several lines share an order number.
std::vector<Row> line_rows() {
  return {row({"1", "10", "'x'", "5"}), row({"1", "11", "'Y'", "0"}), row({"2", "10", "'y'", "7"}),
          row({"2", "12", "'X'", "3"}),  row({"2", "13", "'z'", "0"}), row({"4", "10", "'b'", "1"})};
}

std::vector<ir::ColumnDecl> line_columns() {
  return {column("o", "int64"), column("p", "int64"), column("s", "string"), column("q", "int64")};
}

ir::ExprId compare_eq(Fixture& f, ir::ExprId lhs, ir::ExprId rhs, std::optional<ir::Collation> collation) {
  auto id = f.plan.exprs().add(ir::CompareExpr{ir::CompareOp::eq, lhs, rhs, std::move(collation)});
  EXPECT_TRUE(id.has_value());
  return id.value_or(ir::ExprId{});
}

struct LookupCase {
  std::string name;
  std::function<ir::ExprId(Fixture&)> predicate;
  Rows expected;
  bool keyed = true;  // whether the scan reads by key
};

TEST(KeyLookup, AFilterFixingLeadingKeyColumnsReadsOnlyTheirRows) {
  const std::vector<LookupCase> cases = {
      {"the whole key", [](Fixture& f) { return f.expr("(and (eq $o 2) (eq $p 12))"); }, {"2, 12, 'X', 3"}},
      {"the leading key column, then a test on the rows found",
       [](Fixture& f) { return f.expr("(and (eq $o 2) (gt $q 0))"); }, {"2, 10, 'y', 7", "2, 12, 'X', 3"}},
      {"the value on the left", [](Fixture& f) { return f.expr("(eq 1 $o)"); }, {"1, 10, 'x', 5", "1, 11, 'Y', 0"}},
      {"a parameter",
       [](Fixture& f) {
         f.request.params[ir::ParamId(0)] = ir::Value::int64(4);
         return f.expr("(eq $o (param 0 int64))");
       },
       {"4, 10, 'b', 1"}},
      {"a key value no row has", [](Fixture& f) { return f.expr("(eq $o 3)"); }, {}},
      {"null-safe equality", [](Fixture& f) { return f.expr("(notdistinct $o 4)"); }, {"4, 10, 'b', 1"}},
      {"null-safe equality with null", [](Fixture& f) { return f.expr("(notdistinct $o null)"); }, {}},
      {"a value computed from literals", [](Fixture& f) { return f.expr("(eq $o (add 1 1))"); },
       {"2, 10, 'y', 7", "2, 12, 'X', 3", "2, 13, 'z', 0"}},
      {"the second key column alone is no lookup", [](Fixture& f) { return f.expr("(eq $p 10)"); },
       {"1, 10, 'x', 5", "2, 10, 'y', 7", "4, 10, 'b', 1"}, false},
  };
  for (const LookupCase& c : cases) {
    for (const int variant : {0, 1, 2}) {  // stored, stored packed, bound as an input
      const bool stored = variant < 2;
      Fixture f;
      ir::PlanId leaf;
      if (stored) {
        if (variant == 1) f.provider->add_packed("Lines", line_columns(), line_rows());
        else f.provider->add("Lines", line_columns(), line_rows());
        f.provider->set_keys("Lines", {ir::SharedText("o"), ir::SharedText("p")});
        leaf = f.scan("Lines");
      } else {
        leaf = f.input(0, line_columns(), line_rows());
      }
      const auto filter = f.add(ir::FilterNode{leaf, c.predicate(f)});
      EXPECT_EQ(f.run(filter), c.expected) << c.name << " variant " << variant;
      if (!stored) continue;
      auto program = f.compile(filter);
      ASSERT_TRUE(program.has_value());
      EXPECT_EQ((*program)->key_lookups.contains(filter), c.keyed) << c.name;
      // The scan ticks once per row it hands out, and once more at its end.
      if (c.keyed) {
        EXPECT_LE(f.context->ticks, c.expected.size() + 2 + 1) << c.name;
      }
    }
  }
}

TEST(KeyLookup, ATextKeyIsFoundUnderTheComparisonsCaseMode) {
  // Stored in byte order, which the insensitive comparison does not follow: the lookup reads a
  // permutation in its own order and still finds every row the filter keeps.
  const std::vector<Row> rows = {row({"'Ab'", "1"}), row({"'B'", "2"}), row({"'a'", "3"}), row({"'aB'", "4"})};
  for (const bool insensitive : {false, true}) {
    Fixture f;
    f.provider->add("Codes", {column("c", "string"), column("n", "int64")}, rows);
    f.provider->set_keys("Codes", {ir::SharedText("c")});
    const auto mode = insensitive ? ir::CaseMode::insensitive : ir::CaseMode::sensitive;
    const auto filter =
        f.add(ir::FilterNode{f.scan("Codes"), compare_eq(f, f.expr("$c"), f.expr("'ab'"), testing::case_mode(mode))});
    const Rows expected = insensitive ? Rows{"'Ab', 1", "'aB', 4"} : Rows{};
    EXPECT_EQ(f.run(filter), expected) << int(insensitive);
    auto program = f.compile(filter);
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE((*program)->key_lookups.contains(filter));
  }
}

TEST(KeyLookup, AKeyedFilterUnderASortInAnotherOrderStillReadsByKey) {
  constexpr std::int64_t size = 200'000;
  std::vector<Row> rows;
  rows.reserve(size);
  for (std::int64_t i = 0; i < size; ++i) rows.push_back(Row{ir::Value::int64(i / 4), ir::Value::int64(i % 4), ir::Value::int64(i % 7)});
  Fixture f;
  f.provider->add_packed("Lines", {column("o", "int64"), column("p", "int64"), column("m", "int64")}, rows);
  f.provider->set_keys("Lines", {ir::SharedText("o"), ir::SharedText("p")});
  const auto filter = f.add(ir::FilterNode{f.scan("Lines"), f.expr("(eq $o 1000)")});
  const auto sort = f.add(ir::SortNode{{key(f.expr("$m"), true)}, filter});
  EXPECT_EQ(f.run(sort), (Rows{"1000, 3, 6", "1000, 2, 5", "1000, 1, 4", "1000, 0, 3"}));
  EXPECT_LE(f.context->ticks, 6u);
}

TEST(KeyLookup, AKeyedReadOfAHugeTablePullsOneRow) {
  constexpr std::int64_t size = 200'000;
  std::vector<Row> rows;
  rows.reserve(size);
  for (std::int64_t i = 0; i < size; ++i) rows.push_back(Row{ir::Value::int64(i * 2), ir::Value::int64(i % 7)});
  Fixture f;
  f.provider->add_packed("Big", {column("k", "int64"), column("m", "int64")}, rows);
  f.provider->set_keys("Big", {ir::SharedText("k")});
  const auto filter = f.add(ir::FilterNode{f.scan("Big"), f.expr("(eq $k 246912)")});
  EXPECT_EQ(f.run(filter), (Rows{"246912, 4"}));
  EXPECT_LE(f.context->ticks, 2u);
}

TEST(CursorFilter, AFilterOverStoredRowsKeepsWhatItKeepsOverWholeRows) {
  const std::vector<Row> rows = {row({"1", "3", "'b'"}), row({"2", "null", "'B'"}), row({"3", "0", "'a'"}),
                                 row({"4", "3", "null"})};
  const auto text = [](const char* text) { return [text](Fixture& f) { return f.expr(text); }; };
  const std::vector<std::pair<std::string, std::function<ir::ExprId(Fixture&)>>> cases = {
      {"one column", text("(gt $a 1)")},
      {"two columns, one of them text",
       [](Fixture& f) {
         const auto s_is_b = compare_eq(f, f.expr("$s"), f.expr("'b'"), testing::case_mode(ir::CaseMode::insensitive));
         auto both = f.plan.exprs().add(ir::AndExpr{{f.expr("(ge $a 0)"), s_is_b}});
         EXPECT_TRUE(both.has_value());
         return both.value_or(ir::ExprId{});
       }},
      {"a null test on a column", text("(or (isnull $a) (isnull $s))")},
      {"arithmetic that fails on one row", text("(gt (div 6 $a) 1)")},
      {"no column at all", text("true")},
  };
  for (const auto& [name, predicate] : cases) {
    Rows expected;
    for (const int variant : {0, 1, 2}) {  // bound as an input first: the reference
      Fixture f;
      ir::PlanId leaf;
      if (variant == 0) {
        leaf = f.input(0, shop_columns(), rows);
      } else {
        if (variant == 1) f.provider->add_packed("Shop", shop_columns(), rows);
        else f.provider->add("Shop", shop_columns(), rows);
        leaf = f.scan("Shop");
      }
      const auto filter = f.add(ir::FilterNode{leaf, predicate(f)});
      const Rows got = f.run(filter);
      if (variant == 0) {
        expected = got;
        ASSERT_FALSE(expected.empty()) << name;
        continue;
      }
      EXPECT_EQ(got, expected) << name << " variant " << variant;
      auto program = f.compile(filter);
      ASSERT_TRUE(program.has_value()) << name << ": " << got.front();
      EXPECT_TRUE((*program)->filter_columns.contains(filter)) << name;
    }
  }
}

// Orders filtered by EXISTS over their customer, as a navigation from customers reads them.
struct SemiCase {
  std::string name;
  std::string customer_test;                  // the sub-plan's filter over customers
  std::optional<std::string> order_test;      // a further test on the orders
  Rows expected;
};

TEST(SemiLookup, AnExistsOverAFilteredTableReadsOnlyTheOrdersOfTheCustomersItKeeps) {
  const std::vector<Row> customers = {row({"1", "'ann'"}), row({"2", "'bob'"}), row({"3", "'cy'"})};
  const std::vector<Row> orders = {row({"10", "2", "5"}), row({"11", "1", "9"}), row({"12", "2", "7"}),
                                   row({"13", "null", "1"}), row({"14", "3", "2"}), row({"15", "2", "1"})};
  const std::vector<ir::ColumnDecl> order_columns = {column("oid", "int64"), column("cust", "int64"),
                                                     column("amount", "int64")};
  const std::vector<SemiCase> cases = {
      {"one customer", "(eq $id 2)", std::nullopt, {"10, 2, 5", "12, 2, 7", "15, 2, 1"}},
      {"several customers", "(ge $id 2)", std::nullopt, {"10, 2, 5", "12, 2, 7", "14, 3, 2", "15, 2, 1"}},
      {"a customer that does not exist", "(eq $id 9)", std::nullopt, {}},
      {"one customer and a test on the orders", "(eq $id 2)", "(gt $amount 4)", {"10, 2, 5", "12, 2, 7"}},
  };
  for (const SemiCase& c : cases) {
    for (const bool stored : {true, false}) {
      Fixture f;
      f.provider->add_packed("Customers", {column("id", "int64"), column("name", "string")}, customers);
      f.provider->set_keys("Customers", {ir::SharedText("id")});
      const auto kept = f.add(ir::FilterNode{f.scan("Customers"), f.expr(c.customer_test)});
      const ir::SubPlan sub{kept, {ir::KeyPair{ir::SharedText("cust"), ir::SharedText("id"), std::nullopt}}};
      auto exists = f.plan.exprs().add(ir::ExistsExpr{sub});
      ASSERT_TRUE(exists.has_value());
      ir::ExprId predicate = *exists;
      if (c.order_test) {
        auto both = f.plan.exprs().add(ir::AndExpr{{*exists, f.expr(*c.order_test)}});
        ASSERT_TRUE(both.has_value());
        predicate = *both;
      }
      ir::PlanId leaf;
      if (stored) {
        f.provider->add_packed("Orders", order_columns, orders);
        leaf = f.scan("Orders");
      } else {
        leaf = f.input(0, order_columns, orders);
      }
      const auto filter = f.add(ir::FilterNode{leaf, predicate});
      EXPECT_EQ(f.run(filter), c.expected) << c.name << (stored ? " (stored)" : " (input)");
      auto program = f.compile(filter);
      ASSERT_TRUE(program.has_value());
      EXPECT_EQ((*program)->semi_lookups.contains(filter), stored) << c.name;
    }
  }
}

TEST(SemiLookup, TheOrdersOfOneCustomerAreFoundWithoutTestingTheOthers) {
  constexpr std::int64_t size = 100'000;
  std::vector<Row> orders;
  orders.reserve(size);
  for (std::int64_t i = 0; i < size; ++i) orders.push_back(Row{ir::Value::int64(i), ir::Value::int64(i % 1000)});
  std::vector<Row> customers;
  for (std::int64_t i = 0; i < 1000; ++i) customers.push_back(Row{ir::Value::int64(i)});
  Fixture f;
  f.provider->add_packed("Customers", {column("id", "int64")}, customers);
  f.provider->set_keys("Customers", {ir::SharedText("id")});
  f.provider->add_packed("Orders", {column("oid", "int64"), column("cust", "int64")}, orders);
  f.provider->set_keys("Orders", {ir::SharedText("oid")});
  const auto kept = f.add(ir::FilterNode{f.scan("Customers"), f.expr("(eq $id 417)")});
  auto exists = f.plan.exprs().add(ir::ExistsExpr{
      ir::SubPlan{kept, {ir::KeyPair{ir::SharedText("cust"), ir::SharedText("id"), std::nullopt}}}});
  ASSERT_TRUE(exists.has_value());
  const auto filter = f.add(ir::FilterNode{f.scan("Orders"), *exists});
  const auto page = f.add(ir::PageNode{ir::OffsetPaging{f.expr("0"), f.expr("2")}, filter});
  EXPECT_EQ(f.run(page), (Rows{"417, 417", "1417, 417"}));
  // The 100 orders of that customer are tested (each EXISTS reads its customer), not 100,000.
  EXPECT_LT(f.context->ticks, 1'000u);
}

}  // namespace
}  // namespace vorel::residual
