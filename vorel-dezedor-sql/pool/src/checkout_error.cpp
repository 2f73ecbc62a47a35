#include <vorel/sql/pool/checkout_error.hpp>

namespace vorel::sql {

ir::ExecError checkout_error_to_exec(const CheckoutError& error) {
  switch (error.kind) {
    case CheckoutError::Kind::open:
      if (error.open_error) return *error.open_error;
      return ir::ExecError::ConnectionLost{ir::SharedText("opening a connection failed")};
    case CheckoutError::Kind::busy:
      return ir::ExecError::PoolExhausted{error.size};
    case CheckoutError::Kind::closed:
      break;
  }
  return ir::ExecError::ConnectionLost{ir::SharedText("the connection pool is closed")};
}

}  // namespace vorel::sql
