// A call over non-text values that reads nothing of the row is evaluated once, here, and its
// value takes the call's place in the statement.
#include <fmt/format.h>

#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/row_provider.hpp>

#include "expr/renderer.hpp"

namespace vorel::sql::detail {
namespace {

// Serves no tables: a constant reads none.
class NoRows final : public residual::RowProvider {
 public:
  std::optional<ir::SetColumns> entity_set(const ir::SourceRef&) override { return std::nullopt; }
  residual::Result<ScanRows> scan_rows(const ir::SourceRef&) override {
    return std::unexpected(residual::Error::unsupported(std::string("a constant reads no table")));
  }
};

SqlError evaluation_error_to_sql(const residual::Error& error) {
  if (error.code() == residual::ErrorCode::evaluation && !error.message().empty()) {
    return SqlError::evaluation(std::string(error.message().view()));
  }
  return SqlError::unsupported(error.text());
}

}  // namespace

SqlResult<Statement> constant_call(LowerCtx& ctx, const Scope& scope, ir::ExprId id) {
  const auto& arena = ctx.plan.exprs();
  std::vector<ir::ExprId> stack{id};
  while (!stack.empty()) {
    const auto& node = arena.node(stack.back());
    stack.pop_back();
    if (node.get_if<ir::FieldExpr>() || node.sub_plan()) {
      return std::unexpected(SqlError::unsupported("a function over collections that reads the row"));
    }
    for (auto child : node.children()) stack.push_back(child);
  }
  ir::Plan plan;
  auto root = plan.exprs().copy_from(arena, id);
  if (!root) return std::unexpected(SqlError::internal(root.error().text()));
  auto values = plan.add(ir::ValuesNode{{}, {{}}});
  if (!values) return std::unexpected(SqlError::internal(values.error().text()));
  auto project = plan.add(ir::ProjectNode{{ir::NamedExpr{ir::SharedText("v"), *root}}, *values});
  if (!project) return std::unexpected(SqlError::internal(project.error().text()));
  auto provider = std::make_shared<NoRows>();
  auto program = residual::compile_program_2(plan, *project, *provider, ir::PlanLimits{});
  if (!program) return std::unexpected(evaluation_error_to_sql(program.error()));
  residual::ResidualRequest request;
  for (const auto& [index, value] : ctx.facts.params) request.params[ir::ParamId(index)] = value;
  auto run = residual::context_from_request(provider, request);
  if (!run) return std::unexpected(evaluation_error_to_sql(run.error()));
  auto shared = std::make_shared<const residual::ResidualProgram>(std::move(*program));
  auto op = residual::build_operator(shared, *project, {}, *run);
  if (!op) return std::unexpected(evaluation_error_to_sql(op.error()));
  auto row = (*op)->next(*run);
  if (!row) return std::unexpected(evaluation_error_to_sql(row.error()));
  if (!*row || (*row)->values.empty()) return std::unexpected(SqlError::internal("a constant without a value"));
  return render_literal(ctx, (*row)->values.front(), type_of(scope, id));
}

}  // namespace vorel::sql::detail
