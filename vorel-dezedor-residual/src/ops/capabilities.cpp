#include <vorel/residual/capabilities.hpp>

namespace vorel::residual {
namespace {

constexpr ArithOpSet set_of(std::initializer_list<DeclaredArith> ops) {
  ArithOpSet set = 0;
  for (const DeclaredArith op : ops) set = ArithOpSet(set | (1u << std::uint8_t(op)));
  return set;
}

}  // namespace

ArithOpSet residual_arithmetic_ops(ir::ScalarKind kind) noexcept {
  using A = DeclaredArith;
  switch (kind) {
    case ir::ScalarKind::int64:
    case ir::ScalarKind::decimal:
    case ir::ScalarKind::double_: return set_of({A::add, A::sub, A::mul, A::div, A::div_by, A::mod, A::neg});
    case ir::ScalarKind::uint128: return set_of({A::add, A::sub, A::mul, A::div, A::mod});
    case ir::ScalarKind::date:
    case ir::ScalarKind::date_time_offset: return set_of({A::add, A::sub});
    case ir::ScalarKind::duration: return set_of({A::add, A::sub, A::mul, A::div, A::div_by, A::neg});
    default: return 0;
  }
}

}  // namespace vorel::residual
