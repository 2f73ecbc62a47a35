#include <vorel/residual/compare.hpp>

#include <cmath>
#include <cstring>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>

#include <vorel/residual/key_value.hpp>


namespace vorel::residual {
namespace {

using ir::ValueKind;

template <class T>
PartialOrdering order_of(const T& a, const T& b) {
  if (a < b) return PartialOrdering::less;
  if (b < a) return PartialOrdering::greater;
  return PartialOrdering::equal;
}

PartialOrdering compare_doubles(double a, double b) {
  if (a < b) return PartialOrdering::less;
  if (a > b) return PartialOrdering::greater;
  if (a == b) return PartialOrdering::equal;
  return PartialOrdering::unordered;
}

PartialOrdering compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c < 0) return PartialOrdering::less;
  if (c > 0) return PartialOrdering::greater;
  return order_of(a.size(), b.size());
}

Error cannot_compare(const ir::Value& a, const ir::Value& b) {
  return Error::evaluation("cannot compare " + a.ir_type().text() + " with " + b.ir_type().text() +
                          " (the typing pass should have rejected this)");
}

std::optional<double> as_double(const ir::Value& value) {
  switch (value.kind()) {
    case ValueKind::int64: return double(*value.get_if<std::int64_t>());
    case ValueKind::decimal: return ir::decimal_to_double(*value.get_if<ir::Decimal>());
    case ValueKind::double_: return *value.get_if<double>();
    default: return std::nullopt;
  }
}

bool is_number(ValueKind kind) {
  return kind == ValueKind::int64 || kind == ValueKind::decimal || kind == ValueKind::double_;
}

}  // namespace

std::vector<KeyOrder> key_orders(std::span<const ir::SortKey> keys, std::span<const std::uint8_t> codes) {
  std::vector<KeyOrder> orders;
  orders.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    orders.push_back(KeyOrder{.descending = keys[i].direction == ir::SortDirection::desc,
                              .nulls_last = keys[i].nulls == ir::NullsOrder::last,
                              .case_mode = i < codes.size() ? codes[i] : no_case_mode});
  }
  return orders;
}

PartialOrdering compare_text(std::uint8_t case_mode, std::string_view a, std::string_view b) {
  if (case_mode == 0 || case_mode > 2) return compare_bytes(a, b);
  const ir::FoldedText fa = ir::fold_case(ir::CaseMode(case_mode), a);
  const ir::FoldedText fb = ir::fold_case(ir::CaseMode(case_mode), b);
  return compare_bytes(fa.view(), fb.view());
}

std::optional<ir::Decimal> as_decimal(const ir::Value& value) {
  if (const auto* n = value.get_if<std::int64_t>()) {
    const bool negative = *n < 0;
    const ir::UInt128 magnitude = negative ? ir::UInt128(-(*n + 1)) + 1 : ir::UInt128(*n);
    return ir::Decimal{.mantissa = magnitude, .scale = 0, .negative = negative};
  }
  if (const auto* d = value.get_if<ir::Decimal>()) return *d;
  return std::nullopt;
}

PartialOrdering compare_decimals(const ir::Decimal& a, const ir::Decimal& b) {
  const bool a_zero = a.mantissa == 0, b_zero = b.mantissa == 0;
  if (b_zero) {
    if (a_zero) return PartialOrdering::equal;
    return a.negative ? PartialOrdering::less : PartialOrdering::greater;
  }
  if (a_zero) return b.negative ? PartialOrdering::greater : PartialOrdering::less;
  if (a.negative != b.negative) return a.negative ? PartialOrdering::less : PartialOrdering::greater;
  // Magnitudes at a common scale; a mantissa that would not fit 128 bits when scaled up is the larger.
  ir::UInt128 ma = a.mantissa, mb = b.mantissa;
  PartialOrdering magnitude;
  const auto scale_up = [](ir::UInt128& m, unsigned digits) {
    const ir::UInt128 factor = ir::power_of_ten(digits);
    if (m > ~ir::UInt128(0) / factor) return false;
    m *= factor;
    return true;
  };
  if (a.scale < b.scale) {
    magnitude = scale_up(ma, b.scale - a.scale) ? order_of(ma, mb) : PartialOrdering::greater;
  } else if (b.scale < a.scale) {
    magnitude = scale_up(mb, a.scale - b.scale) ? order_of(ma, mb) : PartialOrdering::less;
  } else {
    magnitude = order_of(ma, mb);
  }
  if (a.negative && magnitude != PartialOrdering::equal) {
    return magnitude == PartialOrdering::less ? PartialOrdering::greater : PartialOrdering::less;
  }
  return magnitude;
}

Result<PartialOrdering> compare_values(const ir::Value& a, const ir::Value& b, std::uint8_t case_mode) {
  const ValueKind ka = a.kind(), kb = b.kind();
  switch (ka) {
    case ValueKind::boolean:
      if (kb == ValueKind::boolean) return order_of(*a.get_if<bool>(), *b.get_if<bool>());
      break;
    case ValueKind::int64:
      if (kb == ValueKind::int64) return order_of(*a.get_if<std::int64_t>(), *b.get_if<std::int64_t>());
      if (kb == ValueKind::uint128) {
        const std::int64_t n = *a.get_if<std::int64_t>();
        if (n < 0) return PartialOrdering::less;
        return order_of(ir::UInt128(n), b.get_if<ir::UInt128Value>()->value);
      }
      if (kb == ValueKind::decimal) return compare_decimals(*as_decimal(a), *as_decimal(b));
      if (kb == ValueKind::double_) return compare_doubles(*as_double(a), *b.get_if<double>());
      break;
    case ValueKind::uint128:
      if (kb == ValueKind::uint128) return order_of(a.get_if<ir::UInt128Value>()->value, b.get_if<ir::UInt128Value>()->value);
      if (kb == ValueKind::int64) {
        const std::int64_t n = *b.get_if<std::int64_t>();
        if (n < 0) return PartialOrdering::greater;
        return order_of(a.get_if<ir::UInt128Value>()->value, ir::UInt128(n));
      }
      break;
    case ValueKind::decimal:
      if (kb == ValueKind::int64 || kb == ValueKind::decimal) return compare_decimals(*as_decimal(a), *as_decimal(b));
      if (kb == ValueKind::double_) return compare_doubles(*as_double(a), *b.get_if<double>());
      break;
    case ValueKind::double_:
      if (is_number(kb)) return compare_doubles(*a.get_if<double>(), *as_double(b));
      break;
    case ValueKind::string:
      if (kb == ValueKind::string) {
        if (case_mode > 2) {
          return std::unexpected(Error::evaluation("a string comparison without a collation reached the executor"));
        }
        return compare_text(case_mode, a.get_if<ir::StringValue>()->text.view(), b.get_if<ir::StringValue>()->text.view());
      }
      break;
    case ValueKind::date:
      if (kb == ValueKind::date) return order_of(a.get_if<ir::Date>()->days, b.get_if<ir::Date>()->days);
      break;
    case ValueKind::time_of_day:
      if (kb == ValueKind::time_of_day) {
        const auto& x = *a.get_if<ir::TimeOfDay>();
        const auto& y = *b.get_if<ir::TimeOfDay>();
        return order_of(std::pair(x.seconds, x.nanoseconds), std::pair(y.seconds, y.nanoseconds));
      }
      break;
    case ValueKind::date_time_offset:
      if (kb == ValueKind::date_time_offset) {
        const auto& x = *a.get_if<ir::DateTimeOffset>();
        const auto& y = *b.get_if<ir::DateTimeOffset>();
        return order_of(std::tuple(x.date.days, x.time.seconds, x.time.nanoseconds),
                        std::tuple(y.date.days, y.time.seconds, y.time.nanoseconds));
      }
      break;
    case ValueKind::duration:
      if (kb == ValueKind::duration) {
        const auto& x = *a.get_if<ir::Duration>();
        const auto& y = *b.get_if<ir::Duration>();
        return order_of(std::pair(x.seconds, x.nanoseconds), std::pair(y.seconds, y.nanoseconds));
      }
      break;
    case ValueKind::guid:
      if (kb == ValueKind::guid) return order_of(a.get_if<ir::Guid>()->bytes, b.get_if<ir::Guid>()->bytes);
      break;
    case ValueKind::binary:
      if (kb == ValueKind::binary) {
        return compare_bytes(a.get_if<ir::BinaryValue>()->bytes.view(), b.get_if<ir::BinaryValue>()->bytes.view());
      }
      break;
    case ValueKind::enum_:
      if (kb == ValueKind::enum_) {
        const auto& x = *a.get_if<ir::EnumValue>();
        const auto& y = *b.get_if<ir::EnumValue>();
        if (x.type_name.shares_with(y.type_name) || x.type_name.view() == y.type_name.view()) {
          return order_of(x.value, y.value);
        }
      }
      break;
    default: break;
  }
  return std::unexpected(cannot_compare(a, b));
}

Result<PartialOrdering> compare_total(const ir::Value& a, const ir::Value& b, std::uint8_t case_mode) {
  auto order = compare_values(a, b, case_mode);
  if (!order || *order != PartialOrdering::unordered) return order;
  const auto da = as_double(a), db = as_double(b);
  const bool a_nan = da && std::isnan(*da), b_nan = db && std::isnan(*db);
  if (a_nan && !b_nan) return PartialOrdering::greater;
  if (b_nan && !a_nan) return PartialOrdering::less;
  return PartialOrdering::equal;
}

Result<PartialOrdering> compare_key_rows(std::span<const ir::Value> a, std::span<const ir::Value> b,
                                         std::span<const KeyOrder> keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool a_null = a[i].is_null(), b_null = b[i].is_null();
    if (a_null && b_null) continue;
    if (a_null) return keys[i].nulls_last ? PartialOrdering::greater : PartialOrdering::less;
    if (b_null) return keys[i].nulls_last ? PartialOrdering::less : PartialOrdering::greater;
    PartialOrdering order;
    const auto* ia = a[i].get_if<std::int64_t>();
    const auto* ib = ia ? b[i].get_if<std::int64_t>() : nullptr;
    if (ib) {
      // The common case of integer keys, without the general dispatch.
      order = order_of(*ia, *ib);
    } else {
      auto general = compare_total(a[i], b[i], keys[i].case_mode);
      if (!general) return general;
      order = *general;
    }
    if (order == PartialOrdering::equal) continue;
    if (!keys[i].descending) return order;
    return order == PartialOrdering::greater ? PartialOrdering::less : PartialOrdering::greater;
  }
  return PartialOrdering::equal;
}

}  // namespace vorel::residual
