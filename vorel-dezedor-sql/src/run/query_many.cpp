// The plain form of running several statements: one after another on the same connection.
#include <vorel/sql/connection.hpp>

namespace vorel::sql {

std::expected<void, ir::ExecError> SqlConnection::query_many(std::span<const QueryEntry> entries, bool) {
  for (const auto& entry : entries) {
    if (auto done = query(entry.statement, entry.columns, entry.sink); !done) return done;
  }
  return {};
}

}  // namespace vorel::sql
