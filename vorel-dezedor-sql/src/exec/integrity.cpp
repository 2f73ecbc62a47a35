#include <vorel/sql/integrity.hpp>

#include <string>

#include <fmt/format.h>

#include <vorel/platform/log.hpp>

namespace vorel::sql {

std::string_view db_error_class_label(DbErrorClass c) noexcept {
  switch (c) {
    case DbErrorClass::unique_violation: return "db_unique_violation";
    case DbErrorClass::foreign_key_violation: return "db_foreign_key";
    case DbErrorClass::not_null_violation: return "db_not_null";
    case DbErrorClass::check_violation: return "db_check";
    case DbErrorClass::integrity_other: return "db_integrity";
    case DbErrorClass::serialization_failure: return "db_serialization_failure";
    case DbErrorClass::deadlock: return "db_deadlock";
    case DbErrorClass::data_exception: return "db_data_exception";
    case DbErrorClass::cardinality_violation: return "db_cardinality";
    case DbErrorClass::permission_denied: return "db_permission_denied";
    case DbErrorClass::other: break;
  }
  return "db_other";
}

std::string_view integrity_message(DbErrorClass c) noexcept {
  switch (c) {
    case DbErrorClass::unique_violation: return "a record with this key or unique value already exists";
    case DbErrorClass::foreign_key_violation:
      return "the request refers to a record that does not exist, or removes one that others refer to";
    case DbErrorClass::not_null_violation: return "a required value is missing";
    case DbErrorClass::check_violation: return "a value does not satisfy a check of the database";
    case DbErrorClass::integrity_other: return "the request conflicts with a constraint of the database";
    default: return {};
  }
}

ir::ExecError integrity_error(DbErrorClass c, std::string_view database_message) {
  // Only the integrity classes come here; anything else still answers as a generic constraint.
  if (!is_integrity_class(c)) c = DbErrorClass::integrity_other;
  // The database's wording stays in the log: it may name tables, columns and values.
  platform::log_event("vorel_dezedor::error", platform::LogLevel::warn, "a backend statement failed",
                      {{"error_kind", std::string(db_error_class_label(c))},
                       {"status", std::int64_t{409}},
                       {"detail", std::string(database_message)}});
  return ir::ExecError::Conflict{ir::SharedText(integrity_message(c))};
}

ir::ExecError invalid_plan_error(std::vector<ir::LocatedError> failures) {
  std::string text = "invalid plan: ";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i) text += "; ";
    text += fmt::format("plan#{}: {}", ir::index(failures[i].node), failures[i].error.text());
  }
  return ir::ExecError::Internal{ir::SharedText(std::move(text))};
}

}  // namespace vorel::sql
