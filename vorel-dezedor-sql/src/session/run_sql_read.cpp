// Running one fragment in line on a given connection: checks, writes and reads.
#include <vorel/sql/session.hpp>

#include <vorel/sql/check_failures.hpp>
#include <vorel/sql/lower_write.hpp>
#include <vorel/sql/row_lock.hpp>

#include "session/lowered_run.hpp"
#include "session/prepare.hpp"

namespace vorel::sql {
namespace {

ir::ExecError from_sql(const SqlError& error) { return to_exec_error(error); }

// The request's row lock as the lock planner reads it.
LockRequest lock_request(const backend::ExecContext& ctx) {
  LockRequest request;
  switch (ctx.lock.form) {
    case backend::LockRequest::Form::none: break;
    case backend::LockRequest::Form::first: request.mode = LockRequest::Mode::rows; break;
    case backend::LockRequest::Form::second:
      request.mode = LockRequest::Mode::for_write;
      if (ctx.lock.names) request.written = *ctx.lock.names;
      break;
  }
  return request;
}

// Written rows by table as the stored keys the execution layer records.
std::vector<residual::TargetChanges> target_changes(const WrittenRows& written) {
  std::vector<residual::TargetChanges> out;
  for (const TableWrites& entry : written.entries()) {
    residual::TargetChanges changes;
    changes.target = ir::SourceRef{entry.table.table, entry.table.database};
    changes.inserted = entry.inserted;
    changes.updated = entry.updated;
    for (const auto& [before, after] : entry.changes) {
      if (before != after) changes.rekeyed.emplace_back(before, after);
    }
    changes.deleted = entry.deleted;
    out.push_back(std::move(changes));
  }
  return out;
}

std::expected<ReadResult, ir::ExecError> run_check(const SqlSession& session, SqlConnection& connection,
                                                   const ir::Fragment& fragment,
                                                   std::span<const backend::BoundInput> inputs,
                                                   const backend::ExecContext& ctx) {
  auto projection = check_as_projection(fragment.plan, fragment.root);
  if (!projection) return std::unexpected(std::move(projection.error()));
  auto prepared = prepare_plan(session, projection->plan, fragment.root, inputs, ctx);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  LowerCtx& lower = *(*prepared)->lower;
  lower.single_statement_count = true;
  auto read = lower_read(lower, fragment.root);
  if (!read) return std::unexpected(from_sql(read.error()));
  std::vector<Row> rows;
  auto ran = run_lowered(connection, *read, {}, false, [&](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (auto failure = collect_check_failures(*projection, rows)) {
    return std::unexpected(ir::ExecError::check_failed(std::move(*failure)));
  }
  return ReadResult{};
}

std::expected<ReadResult, ir::ExecError> run_write(const SqlSession& session, SqlConnection& connection,
                                                   std::vector<LockedRow>& locked, const ir::Fragment& fragment,
                                                   std::span<const backend::BoundInput> inputs,
                                                   const backend::ExecContext& ctx) {
  auto prepared = prepare_plan(session, fragment.plan, fragment.root, inputs, ctx);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto written = run_write_node(*(*prepared)->lower, connection, fragment.root, locked, session.tables->resolver(),
                                write_limits(ctx), session.core.get());
  if (!written) return std::unexpected(std::move(written.error()));
  ReadResult result;
  result.rows = std::move(written->rows);
  result.trailer.changes = target_changes(written->written);
  return result;
}

std::expected<ReadResult, ir::ExecError> run_read(const SqlSession& session, SqlConnection& connection,
                                                  std::vector<LockedRow>& locked, const ir::Fragment& fragment,
                                                  std::span<const backend::BoundInput> inputs,
                                                  const backend::ExecContext& ctx) {
  auto prepared = prepare_plan(session, fragment.plan, fragment.root, inputs, ctx);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  LowerCtx& lower = *(*prepared)->lower;
  auto read = lower_read(lower, fragment.root);
  if (!read) return std::unexpected(from_sql(read.error()));
  const LockRequest request = lock_request(ctx);
  const TableResolver resolver = session.tables->resolver();
  if (auto record = capture_locked_keys(lower, fragment.root, request, resolver)) locked.push_back(std::move(*record));
  auto lock = plan_row_lock(lower, fragment.root, request, resolver, session.core.get());
  if (!lock) return std::unexpected(std::move(lock.error()));
  LockFirst lock_first;
  if (const auto* statement = std::get_if<LockStatement>(&*lock)) lock_first = {&statement->statement, statement->types};
  if (const auto* suffix = std::get_if<LockSuffix>(&*lock)) read->rows.push_str(suffix->text);
  ReadResult result;
  auto ran = run_lowered(connection, *read, lock_first, false, [&](Row&& row) {
    result.rows.push_back(std::move(row));
    return true;
  });
  if (!ran) return std::unexpected(std::move(ran.error()));
  result.trailer = std::move(*ran);
  return result;
}

}  // namespace

std::expected<ReadResult, ir::ExecError> run_sql_read(const SqlSession& session, SqlConnection& connection,
                                                      std::vector<LockedRow>& locked, const ir::Fragment& fragment,
                                                      std::span<const backend::BoundInput> inputs,
                                                      const backend::ExecContext& ctx) {
  switch (fragment.plan.node(fragment.root).kind()) {
    case ir::PlanKind::check: return run_check(session, connection, fragment, inputs, ctx);
    case ir::PlanKind::insert:
    case ir::PlanKind::update:
    case ir::PlanKind::delete_:
    case ir::PlanKind::upsert:
    case ir::PlanKind::invoke:
    case ir::PlanKind::batch: return run_write(session, connection, locked, fragment, inputs, ctx);
    default: return run_read(session, connection, locked, fragment, inputs, ctx);
  }
}

}  // namespace vorel::sql
