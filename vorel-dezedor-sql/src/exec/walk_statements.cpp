#include <vorel/sql/walk_statements.hpp>

namespace vorel::sql {

SqlResult<std::vector<Statement>> collect_walk_statements(LowerCtx& ctx, ir::PlanId node, std::vector<Statement>& side,
                                                          const WalkRenderer& render) {
  const std::size_t before = side.size();
  for (ir::PlanId id : ctx.plan.subtree_ids(node)) {
    const auto* walk = ctx.plan.node(id).get_if<ir::TraverseNode>();
    if (!walk) continue;
    if (!render) return std::unexpected(SqlError::unsupported("a hierarchy walk in a write on this database"));
    auto rendered = render(ctx, *walk, side);  // only the registration is wanted
    if (!rendered) return std::unexpected(std::move(rendered.error()));
  }
  std::vector<Statement> taken(std::make_move_iterator(side.begin() + static_cast<std::ptrdiff_t>(before)),
                               std::make_move_iterator(side.end()));
  side.resize(before);
  return taken;
}

}  // namespace vorel::sql
