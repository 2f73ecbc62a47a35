#include <vorel/residual/capabilities.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/residual/arith.hpp>

namespace vorel::residual {
namespace {

using ir::Value;
using Storage = Value::Storage;

// One ordinary value of every scalar kind.
std::vector<Value> samples() {
  ir::Guid guid;
  return {
      Value::boolean(true),
      Value::int64(6),
      Value::uint128(6),
      Value::decimal({15, 1, false}),
      Value::double_(2.5),
      Value::string("a"),
      Value(Storage(ir::Date{19000})),
      Value(Storage(ir::TimeOfDay{3600, 0})),
      Value(Storage(ir::DateTimeOffset{ir::Date{19000}, ir::TimeOfDay{3600, 0}, 0})),
      Value(Storage(ir::Duration{2 * 86400, 0})),
      Value(Storage(guid)),
      Value::binary(ir::SharedText("x")),
      Value::json(ir::SharedText("1")),
      Value::enumeration(ir::SharedText("E"), 1),
  };
}

// Every operator declared for a kind is evaluated for some right operand; every operator that
// is not declared fails for every right operand. So the declaration promises exactly what runs.
TEST(ResidualArithmeticOps, DeclaresExactlyWhatTheEvaluatorDefines) {
  const auto values = samples();
  ASSERT_EQ(values.size(), 14u);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto kind = ir::ScalarKind(k);
    const Value& left = values[k];
    const ArithOpSet declared = residual_arithmetic_ops(kind);
    for (std::uint8_t o = 0; o < 6; ++o) {
      const auto op = ir::ArithOp(o);
      bool any_defined = false;
      for (const Value& right : values) any_defined = any_defined || arith_values(op, left, right).has_value();
      SCOPED_TRACE(left.ir_type().text() + " " + std::string(arith_op_name(op)));
      EXPECT_EQ(has_op(declared, DeclaredArith(o)), any_defined);
    }
    SCOPED_TRACE(left.ir_type().text() + " neg");
    EXPECT_EQ(has_op(declared, DeclaredArith::neg), negate_value(left).has_value());
  }
  EXPECT_EQ(residual_arithmetic_ops(ir::ScalarKind::time_of_day), 0);
  EXPECT_FALSE(has_op(residual_arithmetic_ops(ir::ScalarKind::uint128), DeclaredArith::neg));
}

}  // namespace
}  // namespace vorel::residual
