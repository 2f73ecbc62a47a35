#pragma once
// Plans for validation tests: nodes built in code, expressions read from their text form.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>

namespace vorel::ir::testing {

inline IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }
inline ColumnDecl column(std::string_view name, ScalarKind kind, bool nullable = true) {
  return ColumnDecl{scalar(kind), std::nullopt, SharedText(name), std::uint8_t(nullable ? 1 : 0)};
}
inline SourceRef set_ref(std::string_view set) { return SourceRef{SharedText(set), SharedText("db")}; }

/// Knows Orders (Id, Name, Doc, Total, Qty), Lines (Id, OrderId, Qty) and Pairs (keys A and B, Note) in "db".
class TestSchema final : public SchemaSource {
 public:
  std::optional<SetColumns> entity_set(const SourceRef& set) override {
    if (set.database != "db") return std::nullopt;
    if (set.set == "Orders") {
      return SetColumns{{column("Id", ScalarKind::int64, false), column("Name", ScalarKind::string),
                         column("Doc", ScalarKind::json), column("Total", ScalarKind::decimal), column("Qty", ScalarKind::int64)},
                        {SharedText("Id")}};
    }
    if (set.set == "Lines") {
      return SetColumns{{column("Id", ScalarKind::int64, false), column("OrderId", ScalarKind::int64, false),
                         column("Qty", ScalarKind::int64)},
                        {SharedText("Id")}};
    }
    if (set.set == "Pairs") {
      return SetColumns{{column("A", ScalarKind::int64, false), column("B", ScalarKind::int64, false),
                         column("Note", ScalarKind::string)},
                        {SharedText("A"), SharedText("B")}};
    }
    return std::nullopt;
  }
};

struct PlanBuilder {
  Plan plan;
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
  PlanId scan(std::string_view set = "Orders") { return add(ScanNode{set_ref(set)}); }
  PlanId filter(PlanId input, std::string_view predicate) { return add(FilterNode{input, e(predicate)}); }
  PlanId project(PlanId input, std::vector<std::pair<std::string_view, std::string>> items) {
    ProjectNode node;
    node.input = input;
    for (auto [name, text] : items) node.columns.push_back({SharedText(name), e(text)});
    return add(std::move(node));
  }
  PlanId sort(PlanId input, std::vector<std::string_view> keys) {
    SortNode node;
    node.input = input;
    for (auto key : keys) node.keys.push_back({std::nullopt, e(key)});
    return add(std::move(node));
  }
};

/// Limits high enough that no test meets them unless it sets its own.
inline PlanLimits roomy_limits() {
  PlanLimits limits;
  limits.max_set_elements = 1000;
  limits.max_inserted_rows = 1000;
  return limits;
}

/// Runs a validation and returns its errors, one "plan#N: text" each, or "ok".
inline std::vector<std::string> validation_errors(const Plan& plan, PlanId root, const PlanLimits& limits = roomy_limits()) {
  TestSchema schema;
  auto result = validate::plan(plan, root, schema, limits);
  if (result) return {"ok"};
  std::vector<std::string> out;
  for (const LocatedError& located : result.error()) out.push_back(id_text(located.node) + ": " + located.error.text());
  return out;
}

}  // namespace vorel::ir::testing
