#include <vorel/sql/connection.hpp>

namespace vorel::sql {

ExecCaps exec_caps(const Dialect& dialect) noexcept {
  if (&dialect == &postgres_dialect())
    return {.insert_arrays = true, .returning = true, .locks_rows = true, .text_transport = true, .cte_writes = true,
            .divby = true};
  if (&dialect == &mariadb_dialect())
    return {.locks_rows = true, .probe_from_dual = true, .lock_suffix_on_read = true, .divby = true};
  if (&dialect == &sqlite_dialect() || &dialect == &duckdb_dialect()) return {.returning = true};
  return {};
}

}  // namespace vorel::sql
