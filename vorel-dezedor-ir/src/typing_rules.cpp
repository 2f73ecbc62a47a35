#include <vorel/ir/typing_rules.hpp>

namespace vorel::ir {
namespace {

bool is_numeric(ScalarKind kind) noexcept {
  return kind == ScalarKind::int64 || kind == ScalarKind::decimal || kind == ScalarKind::double_;
}
bool is_temporal(ScalarKind kind) noexcept {
  return kind == ScalarKind::date || kind == ScalarKind::time_of_day || kind == ScalarKind::date_time_offset ||
         kind == ScalarKind::duration;
}
int numeric_rank(ScalarKind kind) noexcept { return kind == ScalarKind::int64 ? 0 : kind == ScalarKind::decimal ? 1 : 2; }

bool is_null(const IrType& t) { return t.kind == IrType::Kind::null; }
bool is_scalar(const IrType& t, ScalarKind kind) { return t.kind == IrType::Kind::scalar && t.scalar.kind == kind; }
bool is_numeric(const IrType& t) { return t.kind == IrType::Kind::scalar && is_numeric(t.scalar.kind); }
bool kind_equal(const ScalarType& a, const ScalarType& b) {
  return a.kind == b.kind && (a.kind != ScalarKind::enum_ || a.enum_name == b.enum_name);
}
IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }
IrType numeric_result(ScalarKind kind) {
  return kind == ScalarKind::decimal ? IrType::of(ScalarType::decimal(std::nullopt, std::nullopt)) : scalar(kind);
}

TypingError pair_error(TypingError::Kind kind, const IrType& a, const IrType& b) {
  return TypingError{.kind = kind, .first = a, .second = b};
}

}  // namespace

std::optional<ScalarKind> dominant_scalar_kind(std::optional<ScalarKind> a, std::optional<ScalarKind> b) noexcept {
  if (a == ScalarKind::uint128 || b == ScalarKind::uint128) return ScalarKind::uint128;
  if (!a && !b) return std::nullopt;
  if (!a && is_numeric(*b)) return b;
  if (!b && is_numeric(*a)) return a;
  if (a && b && is_numeric(*a) && is_numeric(*b)) return numeric_rank(*a) >= numeric_rank(*b) ? a : b;
  if (a && is_temporal(*a)) return a;
  if (b && is_temporal(*b)) return b;
  return a ? a : b;
}

namespace typing {

ScalarKind combine_numeric(ScalarKind a, ScalarKind b) noexcept {
  if (a == ScalarKind::double_ || b == ScalarKind::double_) return ScalarKind::double_;
  if (a == ScalarKind::decimal || b == ScalarKind::decimal) return ScalarKind::decimal;
  return ScalarKind::int64;
}

std::expected<bool, TypingError> compare_types(const IrType& left, const IrType& right, bool ordered) {
  const auto not_comparable = [&] { return std::unexpected(pair_error(TypingError::Kind::not_comparable, left, right)); };
  const auto no_ordering = [](const IrType& type) {
    return std::unexpected(TypingError{.kind = TypingError::Kind::no_ordering, .first = type});
  };
  if (is_scalar(left, ScalarKind::json) || is_scalar(right, ScalarKind::json)) return not_comparable();
  if (is_null(left) && is_null(right)) return false;
  if (is_null(left) || is_null(right)) {
    const IrType& other = is_null(left) ? right : left;
    if (other.kind != IrType::Kind::scalar) return not_comparable();
    if (ordered && other.scalar.kind == ScalarKind::binary) return no_ordering(scalar(ScalarKind::binary));
    return false;
  }
  if (left.kind != IrType::Kind::scalar || right.kind != IrType::Kind::scalar) return not_comparable();
  if (is_numeric(left) && is_numeric(right)) return false;
  if (kind_equal(left.scalar, right.scalar)) {
    if (ordered && left.scalar.kind == ScalarKind::binary) return no_ordering(left);
    return left.scalar.kind == ScalarKind::string;
  }
  const bool mixed_integers = (is_scalar(left, ScalarKind::int64) && is_scalar(right, ScalarKind::uint128)) ||
                              (is_scalar(left, ScalarKind::uint128) && is_scalar(right, ScalarKind::int64));
  if (mixed_integers) return false;
  return not_comparable();
}

std::optional<IrType> arith_type(ArithOp op, const IrType& left, const IrType& right) {
  const auto structured = [](const IrType& t) {
    return t.kind == IrType::Kind::structured || t.kind == IrType::Kind::collection;
  };
  if (structured(left) || structured(right)) return std::nullopt;
  const bool div_by = op == ArithOp::div_by;
  const bool add_sub = op == ArithOp::add || op == ArithOp::sub;
  if (is_null(left) && is_null(right)) return IrType::null();
  if (is_numeric(left) && is_numeric(right)) {
    return div_by ? scalar(ScalarKind::double_) : numeric_result(combine_numeric(left.scalar.kind, right.scalar.kind));
  }
  if ((is_null(left) && is_numeric(right)) || (is_numeric(left) && is_null(right))) {
    return div_by ? scalar(ScalarKind::double_) : (is_null(left) ? right : left);
  }
  const auto int_like = [](const IrType& t) {
    return is_null(t) || is_scalar(t, ScalarKind::int64) || is_scalar(t, ScalarKind::uint128);
  };
  if (is_scalar(left, ScalarKind::uint128) || is_scalar(right, ScalarKind::uint128)) {
    if (int_like(left) && int_like(right) && !div_by) return scalar(ScalarKind::uint128);
    return std::nullopt;
  }
  const bool right_duration_or_null = is_null(right) || is_scalar(right, ScalarKind::duration);
  if (is_scalar(left, ScalarKind::date_time_offset)) {
    if (add_sub && right_duration_or_null) return scalar(ScalarKind::date_time_offset);
    if (op == ArithOp::sub && is_scalar(right, ScalarKind::date_time_offset)) return scalar(ScalarKind::duration);
    return std::nullopt;
  }
  if (is_scalar(left, ScalarKind::date)) {
    if (add_sub && right_duration_or_null) return scalar(ScalarKind::date);
    if (op == ArithOp::sub && is_scalar(right, ScalarKind::date)) return scalar(ScalarKind::duration);
    return std::nullopt;
  }
  if (is_scalar(left, ScalarKind::duration)) {
    if (add_sub && right_duration_or_null) return scalar(ScalarKind::duration);
    if (op == ArithOp::mul && (is_numeric(right) || is_null(right))) return scalar(ScalarKind::duration);
    if ((op == ArithOp::div || div_by) && (is_numeric(right) || is_null(right))) return scalar(ScalarKind::duration);
    return std::nullopt;
  }
  if (is_null(left)) {
    if (add_sub && is_scalar(right, ScalarKind::duration)) return scalar(ScalarKind::duration);
    if (op == ArithOp::sub && (is_scalar(right, ScalarKind::date_time_offset) || is_scalar(right, ScalarKind::date))) {
      return scalar(ScalarKind::duration);
    }
  }
  if ((is_numeric(left) || is_null(left)) && is_scalar(right, ScalarKind::duration) && op == ArithOp::mul) {
    return scalar(ScalarKind::duration);
  }
  return std::nullopt;
}

bool castable(const IrType& from, const IrType& to) {
  if (is_null(to)) return false;
  if (is_null(from)) return true;
  if (from.kind == IrType::Kind::scalar && to.kind == IrType::Kind::scalar) return from.scalar.can_coerce(to.scalar);
  if (from.kind == IrType::Kind::collection && to.kind == IrType::Kind::collection && !from.struct_element &&
      !to.struct_element) {
    return from.scalar.can_coerce(to.scalar);
  }
  return from == to;
}

std::expected<IrType, TypingError> unify_case(const IrType& accumulated, const IrType& value) {
  if (is_null(accumulated)) return value;
  if (is_null(value)) return accumulated;
  if (is_numeric(accumulated) && is_numeric(value)) {
    return numeric_result(combine_numeric(accumulated.scalar.kind, value.scalar.kind));
  }
  if (accumulated.kind == IrType::Kind::scalar && value.kind == IrType::Kind::scalar &&
      kind_equal(accumulated.scalar, value.scalar)) {
    return accumulated;
  }
  if (accumulated == value) return accumulated;
  return std::unexpected(pair_error(TypingError::Kind::case_types, accumulated, value));
}

bool collection_elements_compatible(const IrType& a, const IrType& b) {
  if (a.kind != IrType::Kind::collection || b.kind != IrType::Kind::collection) return true;
  if (a.struct_element || b.struct_element) return a.struct_element && b.struct_element && a.struct_name == b.struct_name;
  const ScalarType& x = a.scalar;
  const ScalarType& y = b.scalar;
  if (kind_equal(x, y)) return true;
  if (is_numeric(x.kind) && is_numeric(y.kind)) return true;
  return (x.kind == ScalarKind::int64 && y.kind == ScalarKind::uint128) ||
         (x.kind == ScalarKind::uint128 && y.kind == ScalarKind::int64);
}

}  // namespace typing
}  // namespace vorel::ir
