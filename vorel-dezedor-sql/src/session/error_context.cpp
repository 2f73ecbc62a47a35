// What a database error of a fragment is filled in with.
#include <vorel/sql/session.hpp>

#include <vorel/sql/plan_queries.hpp>

namespace vorel::sql {

ReadErrorContext read_error_context(const ir::Fragment& fragment) {
  ReadErrorContext context{.backend = fragment.database, .source = std::nullopt, .operation = ir::DbStatement::select};
  const StatementTarget target = statement_target(fragment.plan, fragment.root);
  switch (target.kind) {
    case StatementTarget::Kind::insert: context.operation = ir::DbStatement::insert; break;
    case StatementTarget::Kind::update: context.operation = ir::DbStatement::update; break;
    case StatementTarget::Kind::delete_: context.operation = ir::DbStatement::delete_; break;
    case StatementTarget::Kind::upsert: context.operation = ir::DbStatement::upsert; break;
    default: break;
  }
  if (target.kind != StatementTarget::Kind::none) context.source = target.table;
  return context;
}

ir::ExecError attach_error_context(ir::ExecError error, const ReadErrorContext& context) {
  const auto* database = error.get_if<ir::ExecError::Database>();
  if (!database || !database->failure) return error;
  ir::DbFailure failure = *database->failure;
  if (!failure.backend) failure.backend = context.backend;
  if (failure.statement == ir::DbStatement::other) failure.statement = context.operation;
  return ir::ExecError::database(std::move(failure));
}

ir::ExecError fragment_error(const SqlSession& session, ir::ExecError error, const ReadErrorContext& context) {
  error = attach_error_context(std::move(error), context);
  const auto* database = error.get_if<ir::ExecError::Database>();
  if (!database || !database->failure) return error;
  ir::DbFailure failure = *database->failure;
  failure.entity_set.reset();
  if (context.source && failure.table && failure.schema) {
    const auto table = session.tables->sql_table(ir::SourceRef{*context.source, context.backend});
    if (table && failure.table->view() == table->name && failure.schema->view() == table->schema) {
      failure.entity_set = context.source;
    }
  }
  return ir::ExecError::database(std::move(failure));
}

}  // namespace vorel::sql
