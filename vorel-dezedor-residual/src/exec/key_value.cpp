#include <vorel/residual/key_value.hpp>

#include <bit>
#include <cmath>
#include <cstring>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>


namespace vorel::residual {

KeyValue KeyValue::exact(__int128 mantissa, std::uint32_t scale) {
  while (scale > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  if (mantissa == 0) scale = 0;
  KeyValue key;
  key.tag = KeyTag::exact;
  key.wide = static_cast<unsigned __int128>(mantissa);
  key.narrow = scale;
  return key;
}

KeyValue KeyValue::from_double(double value) {
  KeyValue key;
  key.tag = KeyTag::double_;
  key.narrow = value == 0.0 ? 0 : std::bit_cast<std::uint64_t>(value);
  return key;
}

KeyValue KeyValue::nan() {
  KeyValue key;
  key.tag = KeyTag::double_;
  key.narrow = 0x7FF8000000000000ULL;
  return key;
}

bool key_values_equal(const KeyValue& a, const KeyValue& b) noexcept {
  if (a.tag != b.tag || a.wide != b.wide || a.narrow != b.narrow || a.extra != b.extra) return false;
  switch (a.tag) {
    case KeyTag::text: return a.text == b.text;
    case KeyTag::binary:
    case KeyTag::enum_: return a.shared.shares_with(b.shared) || a.shared.view() == b.shared.view();
    default: return true;
  }
}

namespace {

std::optional<KeyValue> double_key(double value, bool keep_nulls) {
  if (std::isnan(value)) {
    if (!keep_nulls) return std::nullopt;
    return KeyValue::nan();
  }
  return KeyValue::from_double(value);
}

unsigned __int128 instant_bits(const ir::DateTimeOffset& value) {
  return (static_cast<unsigned __int128>(std::uint32_t(value.date.days)) << 64) |
         (static_cast<unsigned __int128>(value.time.seconds) << 32) | value.time.nanoseconds;
}

}  // namespace

Result<std::optional<KeyValue>> key_of_value(const ir::Value& value, std::uint8_t case_mode, bool numbers_as_doubles,
                                             bool keep_nulls) {
  KeyValue key;
  switch (value.kind()) {
    case ir::ValueKind::null:
      if (!keep_nulls) return std::optional<KeyValue>();
      return std::optional<KeyValue>(KeyValue{});
    case ir::ValueKind::boolean:
      key.tag = KeyTag::boolean;
      key.narrow = *value.get_if<bool>() ? 1 : 0;
      return key;
    case ir::ValueKind::int64: {
      const std::int64_t n = *value.get_if<std::int64_t>();
      if (numbers_as_doubles) return double_key(double(n), keep_nulls);
      return KeyValue::exact(n, 0);
    }
    case ir::ValueKind::uint128: {
      const ir::UInt128 u = value.get_if<ir::UInt128Value>()->value;
      if (u < (ir::UInt128(1) << 127)) return KeyValue::exact(static_cast<__int128>(u), 0);
      key.tag = KeyTag::large_uint128;
      key.wide = u;
      return key;
    }
    case ir::ValueKind::decimal: {
      const ir::Decimal& d = *value.get_if<ir::Decimal>();
      if (numbers_as_doubles) return double_key(ir::decimal_to_double(d), keep_nulls);
      const __int128 m = static_cast<__int128>(d.mantissa);
      return KeyValue::exact(d.negative ? -m : m, d.scale);
    }
    case ir::ValueKind::double_: return double_key(*value.get_if<double>(), keep_nulls);
    case ir::ValueKind::string: {
      const std::string_view text = value.get_if<ir::StringValue>()->text.view();
      key.tag = KeyTag::text;
      if (case_mode != no_case_mode) {
        key.text = std::string(ir::fold_case(ir::CaseMode(case_mode), text).view());
      } else {
        key.text = std::string(text);
      }
      return key;
    }
    case ir::ValueKind::date:
      key.tag = KeyTag::date;
      key.narrow = std::uint32_t(value.get_if<ir::Date>()->days);
      return key;
    case ir::ValueKind::time_of_day: {
      const auto& time = *value.get_if<ir::TimeOfDay>();
      key.tag = KeyTag::time_of_day;
      key.narrow = time.seconds;
      key.extra = time.nanoseconds;
      return key;
    }
    case ir::ValueKind::date_time_offset:
      key.tag = KeyTag::date_time_offset;
      key.wide = instant_bits(*value.get_if<ir::DateTimeOffset>());
      return key;
    case ir::ValueKind::duration: {
      const auto& span = *value.get_if<ir::Duration>();
      key.tag = KeyTag::duration;
      key.narrow = std::uint64_t(span.seconds);
      key.extra = span.nanoseconds;
      return key;
    }
    case ir::ValueKind::guid: {
      const auto& guid = *value.get_if<ir::Guid>();
      key.tag = KeyTag::guid;
      std::memcpy(&key.wide, guid.bytes.data(), 16);
      return key;
    }
    case ir::ValueKind::binary:
      key.tag = KeyTag::binary;
      key.shared = value.get_if<ir::BinaryValue>()->bytes;
      return key;
    case ir::ValueKind::enum_: {
      const auto& member = *value.get_if<ir::EnumValue>();
      key.tag = KeyTag::enum_;
      key.narrow = std::uint64_t(member.value);
      key.shared = member.type_name;
      return key;
    }
    case ir::ValueKind::json:
    case ir::ValueKind::collection:
    case ir::ValueKind::row:
    case ir::ValueKind::rows: break;
  }
  return std::unexpected(Error::evaluation(value.ir_type().text() + " values cannot be keys"));
}

}  // namespace vorel::residual
