#include <vorel/postgres/pg_error.hpp>

#include <array>
#include <utility>

namespace vorel::postgres {
namespace {

using ir::DbErrorKind;

ir::ExecError db(DbErrorKind kind, std::string_view sqlstate, std::string_view message,
                 std::optional<std::string_view> constraint) {
  ir::DbFailure failure;
  failure.kind = kind;
  failure.message = ir::SharedText(message);
  if (!sqlstate.empty()) failure.code = ir::SharedText(sqlstate);
  if (constraint) failure.constraint = ir::SharedText(*constraint);
  return ir::ExecError::database(std::move(failure));
}

ir::ExecError lost(std::string_view message) { return ir::ExecError::ConnectionLost{ir::SharedText(message)}; }

}  // namespace

ir::ExecError classify_sqlstate(std::string_view code, std::string_view message,
                                std::optional<std::string_view> constraint) {
  if (code.size() != 5) {
    // Malformed codes go by their class alone.
    const std::string_view cls = code.size() >= 2 ? code.substr(0, 2) : std::string_view{};
    if (cls == "08") return lost(message);
    if (cls == "23") return db(DbErrorKind::integrity_other, code, message, constraint);
    if (cls == "22") return db(DbErrorKind::data_exception, code, message, constraint);
    if (cls == "21") return db(DbErrorKind::cardinality_violation, code, message, constraint);
    return db(DbErrorKind::other, code, message, constraint);
  }
  static constexpr std::array<std::pair<std::string_view, DbErrorKind>, 7> exact{{
      {"42501", DbErrorKind::permission_denied},
      {"23505", DbErrorKind::unique_violation},
      {"23503", DbErrorKind::foreign_key_violation},
      {"23502", DbErrorKind::not_null_violation},
      {"23514", DbErrorKind::check_violation},
      {"40001", DbErrorKind::serialization_failure},
      {"40P01", DbErrorKind::deadlock},
  }};
  for (const auto& [known, kind] : exact)
    if (code == known) return db(kind, code, message, constraint);
  if (code == "57014") return ir::ExecError::Timeout{};
  const std::string_view cls = code.substr(0, 2);
  if (cls == "08" || code == "57P01" || code == "57P02" || code == "57P03") return lost(message);
  if (cls == "23") return db(DbErrorKind::integrity_other, code, message, constraint);
  if (cls == "22" || code == "42P21" || code == "42P22") return db(DbErrorKind::data_exception, code, message, constraint);
  if (cls == "21") return db(DbErrorKind::cardinality_violation, code, message, constraint);
  return db(DbErrorKind::other, code, message, constraint);
}

ir::ExecError classify_pg_error(const PgError& error) {
  if (error.sqlstate) {
    auto mapped = classify_sqlstate(*error.sqlstate, error.message,
                                    error.constraint ? std::optional<std::string_view>(*error.constraint) : std::nullopt);
    if (const auto* failure = mapped.db_failure(); failure && (error.schema || error.table)) {
      ir::DbFailure copy = *failure;
      if (error.schema) copy.schema = ir::SharedText(*error.schema);
      if (error.table) copy.table = ir::SharedText(*error.table);
      return ir::ExecError::database(std::move(copy));
    }
    return mapped;
  }
  if (error.connection_lost) return lost(error.text);
  ir::DbFailure failure;
  failure.kind = DbErrorKind::other;
  failure.message = ir::SharedText(error.text);
  return ir::ExecError::database(std::move(failure));
}

ir::ExecError pg_client_error_to_exec(std::string_view text) { return ir::ExecError::Other{ir::SharedText(text)}; }

}  // namespace vorel::postgres
