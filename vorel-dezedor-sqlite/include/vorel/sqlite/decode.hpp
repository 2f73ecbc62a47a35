#pragma once
// Reading a stored SQLite value back as the IR type a column declares. The stored value must have
// exactly the form `bind_sqlite_value` writes (or, for decimals, a decimal text); anything else is
// an evaluation error quoting the value, saying what is wrong and what to change.
#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>

struct sqlite3_stmt;

namespace vorel::sqlite {

/// One stored value as SQLite reports a result column; text and blob views borrow the statement.
struct StoredText {
  std::string_view bytes;
};
struct StoredBlob {
  std::string_view bytes;
};
using StoredValue = std::variant<std::monostate, std::int64_t, double, StoredText, StoredBlob>;

/// The value of a result column of the statement's current row.
[[nodiscard]] StoredValue stored_column(sqlite3_stmt* statement, int column);

[[nodiscard]] std::expected<ir::Value, ir::ExecError> decode_sqlite_value(const StoredValue& stored,
                                                                          const ir::IrType& type);

}  // namespace vorel::sqlite
