// The Check runner: evaluates every rule on every input row and reports all broken rules at once.
#include <algorithm>

#include <fmt/format.h>

#include <vorel/ir/exec_error.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/write_steps.hpp>

namespace vorel::residual {

Result<void> run_check(const SharedProgram& program, ir::PlanId node, ResidualContext& ctx) {
  const auto* check = program->plan.node(node).get_if<ir::CheckNode>();
  if (!check) return std::unexpected(Error::internal(node, "not a Check"));
  auto input = build_operator(program, check->input, {}, ctx);
  if (!input) return std::unexpected(std::move(input.error()));
  EvalScope scope(*program);
  std::vector<ir::CheckDetail> failures;
  for (;;) {
    auto row = (*input)->next(ctx);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    if (auto charged = ctx.charge_rows(1, "check input"); !charged) return charged;
    const EvalRow over = EvalRow::of((*row)->values);
    std::optional<std::int64_t> row_number;
    if (check->row) {
      auto value = eval_expr(scope, *check->row, over, ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      if (const auto* n = value->get_if<std::int64_t>()) {
        row_number = *n;
      } else if (!value->is_null()) {
        return std::unexpected(Error::evaluation(fmt::format("a check row is {}, not an int64", debug_text(*value))));
      }
    }
    for (const ir::CheckRule& rule : check->rules) {
      auto condition = eval_expr(scope, rule.when, over, ctx);
      if (!condition) return std::unexpected(std::move(condition.error()));
      auto truth = truth_value(*condition);
      if (!truth) return std::unexpected(std::move(truth.error()));
      std::vector<std::pair<ir::SharedText, ir::Value>> params;
      for (const auto& param : rule.params) {
        auto value = eval_expr(scope, param.expr, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        params.emplace_back(param.name, std::move(*value));
      }
      if (truth->value_or(false)) continue;
      failures.push_back(ir::CheckDetail{.rule = rule.name,
                                         .code = rule.code,
                                         .kind = rule.kind,
                                         .target = rule.target,
                                         .message = rule.message,
                                         .params = std::move(params),
                                         .row = row_number});
    }
  }
  if (failures.empty()) return {};
  std::stable_sort(failures.begin(), failures.end(), [](const ir::CheckDetail& a, const ir::CheckDetail& b) {
    if (!a.row || !b.row) return !a.row && b.row;
    return *a.row < *b.row;
  });
  return std::unexpected(Error::check_failed(ir::CheckFailure{std::move(failures)}));
}

Result<std::vector<Row>> read_source_rows(const SharedProgram& program, ir::PlanId node, ResidualContext& ctx,
                                          std::string_view holder) {
  auto input = build_operator(program, node, {}, ctx);
  if (!input) return std::unexpected(std::move(input.error()));
  std::vector<Row> rows;
  for (;;) {
    auto row = (*input)->next(ctx);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return rows;
    if (auto charged = ctx.charge_rows(1, holder); !charged) return std::unexpected(std::move(charged.error()));
    rows.push_back(std::move((*row)->values));
  }
}

}  // namespace vorel::residual
