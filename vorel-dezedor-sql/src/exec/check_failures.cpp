#include <vorel/sql/check_failures.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace vorel::sql {

std::expected<CheckProjection, ir::ExecError> check_as_projection(const ir::Plan& plan, ir::PlanId node) {
  const auto* check = plan.node(node).get_if<ir::CheckNode>();
  if (!check) return std::unexpected(ir::ExecError::Internal{ir::SharedText("not a Check")});
  CheckProjection out;
  out.plan = plan;
  out.node = node;
  std::vector<ir::NamedExpr> columns;
  for (std::size_t i = 0; i < check->rules.size(); ++i) {
    const auto& rule = check->rules[i];
    CheckProjection::RuleColumns positions;
    positions.condition = columns.size();
    columns.push_back({ir::SharedText(fmt::format("c{}", i)), rule.when});
    for (std::size_t j = 0; j < rule.params.size(); ++j) {
      positions.params.push_back(columns.size());
      columns.push_back({ir::SharedText(fmt::format("p{}_{}", i, j)), rule.params[j].expr});
    }
    out.rule_columns.push_back(std::move(positions));
  }
  if (check->row) {
    out.row_column = columns.size();
    columns.push_back({ir::SharedText("r"), *check->row});
  }
  out.rules = check->rules;
  auto replaced = out.plan.replace(node, ir::ProjectNode{std::move(columns), check->input});
  if (!replaced)
    return std::unexpected(ir::ExecError::Internal{ir::SharedText(fmt::format("check: {}", replaced.error().text()))});
  return out;
}

std::optional<ir::CheckFailure> collect_check_failures(const CheckProjection& projection,
                                                       std::span<const std::vector<ir::Value>> rows) {
  ir::CheckFailure failure;
  const std::size_t rule_count = std::min(projection.rule_columns.size(), projection.rules.size());
  for (const auto& row : rows) {
    for (std::size_t r = 0; r < rule_count; ++r) {
      const auto& columns = projection.rule_columns[r];
      if (columns.condition < row.size()) {
        const bool* held = row[columns.condition].get_if<bool>();
        if (held && *held) continue;
      }
      const ir::CheckRule& rule = projection.rules[r];
      ir::CheckDetail detail;
      detail.rule = rule.name;
      detail.code = rule.code;
      detail.kind = rule.kind;
      detail.target = rule.target;
      detail.message = rule.message;
      if (projection.row_column && *projection.row_column < row.size())
        if (const auto* n = row[*projection.row_column].get_if<std::int64_t>()) detail.row = *n;
      const std::size_t params = std::min(columns.params.size(), rule.params.size());
      for (std::size_t p = 0; p < params; ++p) {
        const std::size_t at = columns.params[p];
        detail.params.emplace_back(rule.params[p].name, at < row.size() ? row[at] : ir::Value());
      }
      failure.details.push_back(std::move(detail));
    }
  }
  if (failure.details.empty()) return std::nullopt;
  std::stable_sort(failure.details.begin(), failure.details.end(), [](const ir::CheckDetail& a, const ir::CheckDetail& b) {
    if (!a.row || !b.row) return !a.row && b.row;
    return *a.row < *b.row;
  });
  return failure;
}

}  // namespace vorel::sql
