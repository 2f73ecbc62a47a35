#include <functional>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "validate_fixture.hpp"

namespace vorel::ir {
namespace {

using testing::column;
using testing::PlanBuilder;
using testing::validation_errors;
using Errors = std::vector<std::string>;

// An operation whose result has the field `total` (int64).
PlanId totals(PlanBuilder& b) { return b.add(ValuesNode{{column("total", ScalarKind::int64, false)}, {{b.e("5")}}}); }
// An operation that uses param#0 with the given type.
PlanId uses_param(PlanBuilder& b, std::string_view type) {
  return b.project(b.scan(), {{"P", fmt::format("(param 0 {})", type)}});
}

BatchDependency depends(std::uint32_t op, std::uint32_t after, std::vector<BatchBinding> bindings = {}) {
  return BatchDependency{std::move(bindings), op, after};
}
BatchBinding bind(std::string_view field, std::uint32_t param) { return BatchBinding{SharedText(field), param}; }

struct BatchCase {
  const char* what;
  std::function<BatchNode(PlanBuilder&)> build;
  Errors expected;
};

TEST(ValidateBatch, ErrorsByCase) {
  auto ops = [](PlanBuilder& b, int count) {
    std::vector<PlanId> list;
    for (int i = 0; i < count; ++i) list.push_back(totals(b));
    return list;
  };
  auto chain = [&](PlanBuilder& b, std::uint32_t count) {
    BatchNode node{ops(b, int(count)), {}, {}, OnError::stop};
    for (std::uint32_t i = 1; i < count; ++i) node.dependencies.push_back(depends(i, i - 1));
    return node;
  };
  const BatchCase cases[] = {
      {"empty batch", [](PlanBuilder&) { return BatchNode{}; }, {"ok"}},
      {"operations at the limit", [&](PlanBuilder& b) { return BatchNode{ops(b, 4), {}, {}, OnError::stop}; }, {"ok"}},
      {"operations over the limit, still validated",
       [&](PlanBuilder& b) {
         auto list = ops(b, 4);
         list.push_back(b.scan("Nope"));
         return BatchNode{list, {}, {}, OnError::stop};
       },
       {"plan#5: batch: 5 operations exceed the limit of 4", "plan#4: unknown entity set Nope@db"}},
      {"both numbers out of range", [&](PlanBuilder& b) { return BatchNode{ops(b, 1), {depends(5, 7)}, {}, OnError::stop}; },
       {"plan#1: batch: operation index 5 is out of range", "plan#1: batch: operation index 7 is out of range"}},
      {"self dependency", [&](PlanBuilder& b) { return BatchNode{ops(b, 2), {depends(1, 1)}, {}, OnError::stop}; },
       {"plan#2: batch: operation 1 depends on itself"}},
      {"cycle", [&](PlanBuilder& b) { return BatchNode{ops(b, 3), {depends(1, 0), depends(0, 1)}, {}, OnError::stop}; },
       {"plan#3: batch: the dependencies form a cycle through operation 0"}},
      {"chain at the limit", [&](PlanBuilder& b) { return chain(b, 3); }, {"ok"}},
      {"chain over the limit", [&](PlanBuilder& b) { return chain(b, 4); },
       {"plan#4: batch: dependency chain of 4 exceeds the limit of 3"}},
      {"binding int64 to decimal",
       [](PlanBuilder& b) {
         const PlanId first = totals(b);
         return BatchNode{{first, uses_param(b, "decimal<10,2>")}, {depends(1, 0, {bind("total", 0)})}, {}, OnError::stop};
       },
       {"ok"}},
      {"binding int64 to string",
       [](PlanBuilder& b) {
         const PlanId first = totals(b);
         return BatchNode{{first, uses_param(b, "string")}, {depends(1, 0, {bind("total", 0)})}, {}, OnError::stop};
       },
       {"plan#3: batch: `total` of operation 0 is int64, but param#0 is string"}},
      {"binding a missing parameter and a missing field",
       [](PlanBuilder& b) {
         const PlanId first = totals(b);
         return BatchNode{{first, uses_param(b, "int64")}, {depends(1, 0, {bind("total", 4), bind("nope", 0)})}, {}, OnError::stop};
       },
       {"plan#3: batch: param#4 does not occur in operation 1", "plan#3: batch: operation 0 returns no field `nope`"}},
      {"binding a nested row",
       [](PlanBuilder& b) {
         const PlanId outer = b.scan(), inner = b.scan();
         const PlanId join = b.add(JoinNode{SharedText("o"), SharedText("i"), outer, inner, b.e("true"), JoinKind::inner});
         return BatchNode{{join, uses_param(b, "int64")}, {depends(1, 0, {bind("o", 0)})}, {}, OnError::stop};
       },
       {"plan#5: batch: operation 0 returns no field `o`"}},
      {"atomic groups",
       [&](PlanBuilder& b) {
         return BatchNode{ops(b, 2), {}, {{0, 9}, {}, {1, 9, 1}, {0}}, OnError::stop};
       },
       {"plan#2: batch: operation index 9 is out of range", "plan#2: batch: an atomic group is empty",
        "plan#2: batch: operation index 9 is out of range", "plan#2: batch: operation 1 is in more than one atomic group",
        "plan#2: batch: operation 0 is in more than one atomic group"}},
  };
  PlanLimits limits;
  limits.max_batch_operations = 4;
  limits.max_dependency_chain = 3;
  for (const BatchCase& c : cases) {
    PlanBuilder b;
    const PlanId root = b.add(c.build(b));
    EXPECT_EQ(validation_errors(b.plan, root, limits), c.expected) << c.what;
  }
}

TEST(ValidateBatch, ABatchStandsOnlyAtTheRoot) {
  PlanBuilder b;
  const PlanId batch = b.add(BatchNode{{totals(b)}, {}, {}, OnError::stop});
  const PlanId filter = b.filter(batch, "true");
  EXPECT_EQ(validation_errors(b.plan, filter),
            (Errors{"plan#1: a write cannot appear here (only at the root, as a batch operation, nested insert or DMI default plan)",
                    "plan#1: batch: a batch can only be the root of a plan"}));
}

TEST(TypeFits, ByCase) {
  const IrType int64 = testing::scalar(ScalarKind::int64);
  const struct { IrType value, expected; bool fits; } cases[] = {
      {IrType::of(ScalarType::decimal(10, 2)), IrType::of(ScalarType::decimal(5, 0)), true},
      {int64, IrType::of(ScalarType::decimal(5, 0)), true},
      {testing::scalar(ScalarKind::double_), IrType::of(ScalarType::decimal(5, 0)), false},
      {IrType::of(ScalarType::enumeration(SharedText("Color"))), IrType::of(ScalarType::enumeration(SharedText("Size"))), false},
      {IrType::collection_of(ScalarType::of(ScalarKind::int64)), IrType::collection_of(ScalarType::decimal({}, {})), false},
      {IrType::null(), int64, true},
  };
  for (const auto& c : cases) EXPECT_EQ(type_fits(c.value, c.expected), c.fits) << c.value.text() << " in " << c.expected.text();
}

}  // namespace
}  // namespace vorel::ir
