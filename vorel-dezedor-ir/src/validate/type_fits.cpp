// Whether a value of one type may be stored where another is expected, without conversion
// beyond widening a number.
#include <vorel/ir/validate_error.hpp>

namespace vorel::ir {

bool type_fits(const IrType& value, const IrType& expected) {
  if (value.kind == IrType::Kind::null) return true;
  if (value.kind != IrType::Kind::scalar || expected.kind != IrType::Kind::scalar) return value == expected;
  const auto from = value.scalar.kind;
  const auto to = expected.scalar.kind;
  if (from == to) return from != ScalarKind::enum_ || value.scalar.enum_name == expected.scalar.enum_name;
  return (from == ScalarKind::int64 && (to == ScalarKind::decimal || to == ScalarKind::double_)) ||
         (from == ScalarKind::decimal && to == ScalarKind::double_);
}

}  // namespace vorel::ir
