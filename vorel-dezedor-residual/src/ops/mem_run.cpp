// Running plans on a MemStore: reads over a snapshot, writes on a private copy published by a
// commit.
#include <fmt/format.h>

#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/mem_write.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>
#include <vorel/residual/table_source.hpp>

namespace vorel::residual {
namespace {

using Outcome = std::expected<std::unique_ptr<ResidualRowStream>, ir::ExecError>;

Outcome failed(const Error& error) { return std::unexpected(error.to_exec_error()); }

}  // namespace

Outcome MemStore::run(const ir::Plan& plan, ir::PlanId root, const ResidualRequest& request,
                      MemTransaction* transaction) const {
  if (transaction && !transaction->same_store(*this)) {
    return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("a transaction from another backend")});
  }
  const SharedTableMap base = transaction ? transaction->working() : snapshot();
  auto source = std::make_shared<TableSource>(base);
  auto ctx = context_from_request(source, request);
  if (!ctx) return failed(ctx.error());
  const ir::PlanLimits limits{ctx->limits.max_in_set, ctx->limits.max_insert_rows};
  auto compiled = compile_program_2(plan, root, *source, limits);
  if (!compiled) return failed(compiled.error());
  const SharedProgram program = std::make_shared<const ResidualProgram>(std::move(*compiled));
  const ir::PlanNode& node = program->plan.node(root);
  const std::vector<ir::SourceRef> reads = touched_entity_sets(program->plan, root);
  auto owned_ctx = std::make_unique<ResidualContext>(std::move(*ctx));

  switch (node.kind()) {
    case ir::PlanKind::invoke:
      return failed(Error::unsupported(fmt::format("Invoke of `{}`: the residual executor has no action registry",
                                                   node.get_if<ir::InvokeNode>()->operation.view())));
    case ir::PlanKind::batch:
      return failed(Error::unsupported(
          "a Batch has per-operation results that one row stream cannot carry; run it with MemStore::run_batch"));
    case ir::PlanKind::check: {
      if (transaction) {
        for (const auto& name : reads) transaction->add_read(name);
      }
      if (auto checked = run_check(program, root, *owned_ctx); !checked) return failed(checked.error());
      return std::make_unique<ResidualRowStream>(std::vector<Row>{}, std::vector<TargetChanges>{});
    }
    case ir::PlanKind::insert:
    case ir::PlanKind::upsert:
    case ir::PlanKind::update:
    case ir::PlanKind::delete_: break;
    default: {
      if (transaction) {
        for (const auto& name : reads) transaction->add_read(name);
      }
      auto op = build_operator(program, root, {}, *owned_ctx);
      if (!op) return failed(op.error());
      return std::make_unique<ResidualRowStream>(program, std::move(owned_ctx), std::move(*op));
    }
  }

  WriteRun write(program, *base, *owned_ctx);
  Result<std::vector<Row>> rows = node.kind() == ir::PlanKind::insert   ? apply_insert(write, root)
                                  : node.kind() == ir::PlanKind::upsert ? apply_upsert(write, root)
                                                                        : apply_update_or_delete(write, root);
  if (!rows) return failed(rows.error());
  std::vector<TargetChanges> changes = write.changes().records();
  const std::vector<ir::SourceRef> written = write.written();
  auto working = std::make_shared<const TableMap>(write.take_working());
  if (transaction) {
    for (const auto& name : reads) transaction->add_read(name);
    for (const auto& name : written) transaction->add_written(name);
    transaction->set_working(std::move(working));
  } else {
    // A run without a transaction is its own one, begun at the snapshot it read.
    MemTransaction own(*this, base, 0);
    for (const auto& name : reads) own.add_read(name);
    for (const auto& name : written) own.add_written(name);
    own.set_working(std::move(working));
    if (auto committed = own.commit(); !committed) return failed(committed.error());
  }
  return std::make_unique<ResidualRowStream>(std::move(*rows), std::move(changes));
}

}  // namespace vorel::residual
