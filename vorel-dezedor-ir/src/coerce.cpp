// Coercion of values to requested scalar and IR types.
#include <cmath>
#include <limits>

#include <vorel/ir/value.hpp>
#include <vorel/ir/value_text.hpp>

namespace vorel::ir {
namespace {

bool is_numeric(ScalarKind kind) noexcept {
  return kind == ScalarKind::int64 || kind == ScalarKind::decimal || kind == ScalarKind::double_;
}

// A double through its shortest round-trip text: digits as the mantissa, then the exponent.
std::optional<Decimal> decimal_from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string text = format_double(value);
  int exponent = 0;
  if (const std::size_t e = text.find('e'); e != std::string::npos) {
    exponent = std::stoi(text.substr(e + 1));
    text.resize(e);
  }
  auto decimal = decimal_from_str(text);
  if (!decimal) return std::nullopt;
  Decimal result = *decimal;
  if (exponent > 0) {
    for (int i = 0; i < exponent; ++i) {
      if (result.scale > 0) {
        --result.scale;
      } else {
        result.mantissa *= 10;
        if (result.mantissa >= decimal_mantissa_limit) return std::nullopt;
      }
    }
  } else if (exponent < 0) {
    if (result.scale - exponent > max_decimal_scale) return std::nullopt;
    result.scale = std::uint8_t(result.scale - exponent);
  }
  return result;
}

std::optional<Value> fitted(const Decimal& value, const ScalarType& target) {
  if (const auto result = coerce_decimal(value, target)) return Value::decimal(*result);
  return std::nullopt;
}

}  // namespace

bool ScalarType::can_coerce(const ScalarType& target) const noexcept {
  const ScalarKind from = kind, to = target.kind;
  if (from == ScalarKind::decimal && to == ScalarKind::decimal) return true;
  if (from == to) return from != ScalarKind::enum_ || enum_name == target.enum_name;
  if (is_numeric(from) && is_numeric(to)) return true;
  if (from == ScalarKind::uint128 && (to == ScalarKind::int64 || to == ScalarKind::decimal)) return true;
  switch (to) {
    case ScalarKind::boolean: return from == ScalarKind::string;
    case ScalarKind::int64: return from == ScalarKind::string || from == ScalarKind::enum_;
    case ScalarKind::uint128:
      return from == ScalarKind::int64 || from == ScalarKind::decimal || from == ScalarKind::string;
    case ScalarKind::decimal:
    case ScalarKind::double_: return from == ScalarKind::string;
    case ScalarKind::string: return from != ScalarKind::binary && from != ScalarKind::enum_;
    case ScalarKind::date:
    case ScalarKind::time_of_day:
    case ScalarKind::date_time_offset:
    case ScalarKind::duration:
    case ScalarKind::guid:
    case ScalarKind::json: return from == ScalarKind::string;
    case ScalarKind::binary: return false;
    case ScalarKind::enum_: return from == ScalarKind::int64;
  }
  return false;
}

std::optional<Value> Value::coerce_scalar(const ScalarType& target) const {
  if (is_null()) return Value();
  const IrType type = ir_type();
  if (type.kind != IrType::Kind::scalar || !type.scalar.can_coerce(target)) return std::nullopt;
  if (const auto* text = get_if<StringValue>()) return parse_scalar(target, text->text.view());

  switch (target.kind) {
    case ScalarKind::int64:
      switch (kind()) {
        case ValueKind::int64: return *this;
        case ValueKind::uint128: {
          const UInt128 value = get_if<UInt128Value>()->value;
          if (value <= UInt128(std::numeric_limits<std::int64_t>::max())) return Value::int64(std::int64_t(value));
          return std::nullopt;
        }
        case ValueKind::decimal: {
          const RoundedInteger rounded = round_to_integer(*get_if<Decimal>());
          const UInt128 limit = UInt128(std::numeric_limits<std::int64_t>::max()) + (rounded.negative ? 1 : 0);
          if (rounded.magnitude > limit) return std::nullopt;
          return Value::int64(rounded.negative ? std::int64_t(0 - std::uint64_t(rounded.magnitude))
                                                : std::int64_t(rounded.magnitude));
        }
        case ValueKind::double_: {
          const double truncated = std::trunc(*get_if<double>());
          // NaN fails both comparisons.
          if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
          return Value::int64(std::int64_t(truncated));
        }
        case ValueKind::enum_: return Value::int64(get_if<EnumValue>()->value);
        default: return std::nullopt;
      }
    case ScalarKind::uint128:
      switch (kind()) {
        case ValueKind::int64: {
          const std::int64_t value = *get_if<std::int64_t>();
          if (value < 0) return std::nullopt;
          return Value::uint128(UInt128(value));
        }
        case ValueKind::uint128: return *this;
        case ValueKind::decimal: {
          const RoundedInteger rounded = round_to_integer(*get_if<Decimal>());
          if (rounded.negative) return std::nullopt;
          return Value::uint128(rounded.magnitude);
        }
        default: return std::nullopt;
      }
    case ScalarKind::decimal:
      switch (kind()) {
        case ValueKind::int64: {
          const std::int64_t value = *get_if<std::int64_t>();
          const UInt128 magnitude = value < 0 ? UInt128(0 - std::uint64_t(value)) : UInt128(value);
          return fitted(Decimal{.mantissa = magnitude, .negative = value < 0}, target);
        }
        case ValueKind::uint128: {
          const UInt128 value = get_if<UInt128Value>()->value;
          if (value >= decimal_mantissa_limit) return std::nullopt;
          return fitted(Decimal{.mantissa = value}, target);
        }
        case ValueKind::decimal: return fitted(*get_if<Decimal>(), target);
        case ValueKind::double_:
          if (const auto value = decimal_from_double(*get_if<double>())) return fitted(*value, target);
          return std::nullopt;
        default: return std::nullopt;
      }
    case ScalarKind::double_:
      switch (kind()) {
        case ValueKind::int64: return Value::double_(double(*get_if<std::int64_t>()));
        case ValueKind::decimal: return Value::double_(decimal_to_double(*get_if<Decimal>()));
        case ValueKind::double_: return *this;
        default: return std::nullopt;
      }
    case ScalarKind::string:
      if (auto text = plain_text()) return Value::string(SharedText(std::move(*text)));
      return std::nullopt;
    case ScalarKind::enum_:
      if (const auto* value = get_if<std::int64_t>()) return Value::enumeration(target.enum_name, *value);
      if (kind() == ValueKind::enum_) return *this;
      return std::nullopt;
    default:
      if (target.matches(type.scalar)) return *this;
      return std::nullopt;
  }
}

std::optional<Value> Value::coerce(const IrType& target) const {
  if (is_null()) return Value();
  if (const auto* collection = get_if<CollectionValue>()) {
    if (target.kind != IrType::Kind::collection || target.struct_element) return std::nullopt;
    if (!collection->element.can_coerce(target.scalar)) return std::nullopt;
    std::vector<Value> items;
    items.reserve(collection->items.size());
    for (const Value& item : collection->items) items.push_back(item.coerce_scalar(target.scalar).value_or(Value()));
    auto result = CollectionValue::make(target.scalar, std::move(items));
    if (!result) return std::nullopt;
    return Value(Storage(std::move(*result)));
  }
  if (target.kind == IrType::Kind::scalar) return coerce_scalar(target.scalar);
  return std::nullopt;
}

}  // namespace vorel::ir
