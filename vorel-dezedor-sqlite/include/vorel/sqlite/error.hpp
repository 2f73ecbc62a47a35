#pragma once
// How a SQLite result code becomes the execution error callers branch on.
#include <string_view>

#include <vorel/ir/exec_error.hpp>

namespace vorel::sqlite {

/// Maps an extended SQLite result code and its message: busy and locked as a pool exhausted by
/// one writer, an interrupt as a statement time-out, I/O and file faults as a lost connection,
/// constraint failures as the conflict of the integrity class of their extended code (the
/// database's wording goes to the log only), an integer overflow as an
/// evaluation error, anything else as a database error of class other.
[[nodiscard]] ir::ExecError map_sqlite_error(int extended_code, std::string_view message,
                                             ir::DbStatement statement = ir::DbStatement::other);

}  // namespace vorel::sqlite
