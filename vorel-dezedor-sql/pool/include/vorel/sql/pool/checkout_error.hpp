#pragma once
// Why a checkout handed out no connection, and how every backend reports it.
#include <cstdint>
#include <optional>

#include <vorel/ir/exec_error.hpp>
#include <vorel/sql/pool/pool_settings.hpp>

namespace vorel::sql {

struct CheckoutError {
  enum class Kind : std::uint8_t { open, busy, closed };
  Kind kind = Kind::closed;
  std::optional<ir::ExecError> open_error;     // kind open: the connection kind's failure
  std::optional<PoolClock::duration> waited;   // kind busy
  std::uint32_t size = 0;                      // kind busy: the pool's max
};

/// Maps a checkout failure the same way for every backend: the open failure unchanged, busy as
/// the pool-exhausted error carrying the pool's size, closed as "the connection pool is closed".
[[nodiscard]] ir::ExecError checkout_error_to_exec(const CheckoutError& error);

}  // namespace vorel::sql
