#include <vorel/sqlite/error.hpp>

#include <sqlite3.h>

#include <vorel/sql/integrity.hpp>

namespace vorel::sqlite {
namespace {

ir::DbErrorKind constraint_kind(int extended_code) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE: return ir::DbErrorKind::unique_violation;
    case SQLITE_CONSTRAINT_FOREIGNKEY: return ir::DbErrorKind::foreign_key_violation;
    case SQLITE_CONSTRAINT_NOTNULL: return ir::DbErrorKind::not_null_violation;
    case SQLITE_CONSTRAINT_CHECK: return ir::DbErrorKind::check_violation;
    default: return ir::DbErrorKind::integrity_other;
  }
}

ir::ExecError database_error(ir::DbErrorKind kind, std::string_view message, ir::DbStatement statement) {
  ir::DbFailure failure;
  failure.kind = kind;
  failure.statement = statement;
  failure.message = ir::SharedText(message);
  return ir::ExecError::database(std::move(failure));
}

}  // namespace

ir::ExecError map_sqlite_error(int extended_code, std::string_view message, ir::DbStatement statement) {
  const int primary = extended_code & 0xff;
  switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ir::ExecError::PoolExhausted{1};
    case SQLITE_INTERRUPT: return ir::ExecError::Timeout{};
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return ir::ExecError::ConnectionLost{ir::SharedText(message)};
    case SQLITE_CONSTRAINT: return sql::integrity_error(constraint_kind(extended_code), message);
    default: break;
  }
  const bool generic = primary == SQLITE_ERROR || primary == SQLITE_EMPTY || primary == SQLITE_FORMAT || primary > 26;
  if (generic && message.find("integer overflow") != std::string_view::npos) {
    return ir::ExecError::Evaluation{ir::SharedText(message)};
  }
  return database_error(ir::DbErrorKind::other, message, statement);
}

}  // namespace vorel::sqlite
