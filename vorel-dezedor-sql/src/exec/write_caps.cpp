#include <vorel/sql/connection.hpp>

namespace vorel::sql {

WriteCaps write_caps(const Dialect& dialect) noexcept {
  if (&dialect == &postgres_dialect())
    return {.insert_arrays = true, .returning = true, .locks_rows = true, .text_transport = true};
  if (&dialect == &mariadb_dialect()) return {.locks_rows = true, .probe_from_dual = true};
  if (&dialect == &sqlite_dialect() || &dialect == &duckdb_dialect()) return {.returning = true};
  return {};
}

}  // namespace vorel::sql
