#pragma once
// Plans for planner tests: nodes built in code, expressions read from their text form, row types
// from a real validation, capabilities per backend name.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/planner/capabilities.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::planner::testing {

using namespace vorel::ir;

inline IrType scalar(ir::ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }
inline ColumnDecl column(std::string_view name, ir::ScalarKind kind, bool nullable = false) {
  return ColumnDecl{scalar(kind), std::nullopt, SharedText(name), std::uint8_t(nullable ? 1 : 0)};
}
/// "Orders@main" names the set Orders on the backend main.
inline SourceRef source(std::string_view text) {
  const auto at = text.find('@');
  return SourceRef{SharedText(text.substr(0, at)), SharedText(text.substr(at + 1))};
}

/// Knows the same sets on every backend: Orders (Id, Name, Total), Details (OrderId, Line, Qty)
/// keyed by OrderId and Line, Products (Id, Name).
class TestSchema final : public SchemaSource {
 public:
  std::optional<SetColumns> entity_set(const SourceRef& set) override {
    if (set.set == "Orders") {
      return SetColumns{{column("Id", ir::ScalarKind::int64), column("Name", ir::ScalarKind::string, true),
                         column("Total", ir::ScalarKind::int64, true)},
                        {SharedText("Id")}};
    }
    if (set.set == "Details") {
      return SetColumns{{column("OrderId", ir::ScalarKind::int64), column("Line", ir::ScalarKind::int64),
                         column("Qty", ir::ScalarKind::int64, true)},
                        {SharedText("OrderId"), SharedText("Line")}};
    }
    if (set.set == "Products") {
      return SetColumns{{column("Id", ir::ScalarKind::int64), column("Name", ir::ScalarKind::string, true)}, {SharedText("Id")}};
    }
    return std::nullopt;
  }
};

struct PlanBuilder {
  Plan plan;
  std::uint32_t next_slot = 0;  // each Expand numbers its expansion
  ExprId e(std::string_view text) {
    auto id = text::parse_values(plan.exprs(), text);
    EXPECT_TRUE(id.has_value()) << text << ": " << (id ? "" : id.error().message);
    return id.value_or(ExprId{});
  }
  PlanId add(PlanNode node) {
    auto id = plan.add(std::move(node));
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().text());
    return id.value_or(PlanId{});
  }
  PlanId scan(std::string_view set) { return add(ScanNode{source(set)}); }
  PlanId filter(PlanId input, std::string_view predicate) { return add(FilterNode{input, e(predicate)}); }
  PlanId project(PlanId input, std::vector<std::pair<std::string_view, std::string_view>> items) {
    ProjectNode node;
    node.input = input;
    for (auto [name, text] : items) node.columns.push_back({SharedText(name), e(text)});
    return add(std::move(node));
  }
  PlanId sort(PlanId input, std::string_view key) {
    return add(SortNode{{SortKey{std::nullopt, e(key), SortDirection::asc, NullsOrder::first}}, input});
  }
  PlanId page(PlanId input, std::int64_t skip, std::int64_t take) {
    return add(PageNode{OffsetPaging{e(std::to_string(skip)), e(std::to_string(take))}, input});
  }
  PlanId count(PlanId input, CountMode mode = CountMode::exact) { return add(CountNode{input, mode}); }
  /// Expands each parent of `input` with the rows of `each` whose `inner` columns equal the parent's `outer` ones.
  PlanId expand(PlanId input, PlanId each, std::string_view target, std::vector<std::pair<std::string_view, std::string_view>> keys,
                std::string_view name = "Items") {
    Navigation navigation{SharedText(name), source(target), {}, Cardinality::many};
    for (auto [outer, inner] : keys) navigation.keys.push_back(KeyPair{SharedText(outer), SharedText(inner), std::nullopt});
    return add(ExpandNode{std::move(navigation), SharedText(name), input, each, next_slot++});
  }
};

/// Answers each backend's record, counting how often each source was resolved.
class TestResolver final : public SourceResolver {
 public:
  std::map<std::string, CapabilitiesRef> backends;
  std::map<std::string, int> calls;
  CapabilitiesRef resolve(const SourceKey& source) override {
    ++calls[source.text()];
    const auto found = backends.find(std::string(source.backend.view()));
    return found == backends.end() ? nullptr : found->second;
  }
};

/// A database that runs everything the planner asks about, within `budget` bound parameters.
inline BackendCapabilities database(std::optional<std::uint32_t> budget = std::nullopt) {
  BackendCapabilities caps = residual_capabilities();
  caps.filter->database_functions = IdSet<DatabaseFunction>::first(database_function_count);
  caps.search = SearchCaps{true, false};
  caps.native = true;
  caps.preconditions = PreconditionCaps{true, false, false};
  if (budget) caps.statement = StatementCaps{std::nullopt, budget, false, false};
  return caps;
}

inline CapabilitiesRef shared(BackendCapabilities caps) {
  return std::make_shared<const BackendCapabilities>(std::move(caps));
}

/// Validates the plan under `root` and returns its row types; fails the test when it is invalid.
inline PlanColumns row_types(const Plan& plan, PlanId root) {
  TestSchema schema;
  PlanLimits limits;
  limits.max_set_elements = 1000;
  limits.max_inserted_rows = 1000;
  auto result = validate::plan(plan, root, schema, limits);
  if (!result) {
    std::string errors;
    for (const LocatedError& located : result.error()) errors += id_text(located.node) + ": " + located.error.text() + "\n";
    ADD_FAILURE() << "the test plan is invalid:\n" << errors;
    return {};
  }
  return std::move(*result);
}

}  // namespace vorel::planner::testing
