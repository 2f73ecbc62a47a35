#pragma once
// The database error classes that are integrity violations, their public codes and messages,
// and the conversions of statement failures that every SQL backend shares.
#include <string_view>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/validate_error.hpp>

namespace vorel::sql {

/// The error class of a database failure; its label is the error kind logs and metrics carry.
using DbErrorClass = ir::DbErrorKind;

/// Whether the class is one of the five integrity classes, answered 409 with a fixed message.
[[nodiscard]] constexpr bool is_integrity_class(DbErrorClass c) noexcept {
  return c <= DbErrorClass::integrity_other;
}
/// The label of a class ("db_unique_violation").
[[nodiscard]] std::string_view db_error_class_label(DbErrorClass c) noexcept;
/// The public message of an integrity class; empty for the other classes.
[[nodiscard]] std::string_view integrity_message(DbErrorClass c) noexcept;

/// A constraint failure of an embedded database: logs the database's own text with the class
/// and status 409, and returns a conflict that carries only the public message.
[[nodiscard]] ir::ExecError integrity_error(DbErrorClass c, std::string_view database_message);

/// Folds the plan validator's findings into one internal error: "invalid plan: plan#3: ...; ...".
[[nodiscard]] ir::ExecError invalid_plan_error(std::vector<ir::LocatedError> failures);

}  // namespace vorel::sql
