#include <fmt/format.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::catalog {
namespace {

std::optional<std::string> check_decimal(std::string_view name, const EdmType& type, const ir::Decimal& value) {
  const std::string text = ir::decimal_text(value);
  if (type.scale && value.scale > *type.scale) {
    // Trailing zeros beyond the scale lose nothing, so they are no reason to refuse.
    const ir::UInt128 dropped = ir::power_of_ten(unsigned(value.scale - *type.scale));
    if (value.mantissa % dropped != 0) {
      return fmt::format("`{}` is {}, which has more than the {} decimal places the property keeps {}; the value is not rounded",
                         name, text, *type.scale, precision_scale_text(type.precision, type.scale));
    }
  }
  if (type.precision) {
    const int allowed = int(*type.precision) - int(type.scale.value_or(0));
    if (ir::integer_digits(value) > allowed) {
      return fmt::format("`{}` is {}, which has more than the {} digits before the decimal point the property keeps {}",
                         name, text, allowed, precision_scale_text(type.precision, type.scale));
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_fraction(std::string_view name, const TemporalLimits& limits, std::uint32_t nanoseconds,
                                          const ir::Value& value) {
  if (!limits.fractional_digits || *limits.fractional_digits >= 9) return std::nullopt;
  const auto unit = std::uint32_t(ir::power_of_ten(9 - *limits.fractional_digits));
  if (nanoseconds % unit == 0) return std::nullopt;
  return fmt::format(
      "`{}` is {}, which has more than the {} fractional-second digits the property keeps ($Precision: {}); the value is "
      "not rounded",
      name, value_message_text(value), *limits.fractional_digits, *limits.fractional_digits);
}

std::optional<std::string> check_year(std::string_view name, const TemporalLimits& limits, const ir::Date& date,
                                      const ir::Value& value) {
  if (!limits.years) return std::nullopt;
  const std::int64_t year = ir::civil_from_days(date.days).year;
  const auto [low, high] = *limits.years;
  if (year >= low && year <= high) return std::nullopt;
  return fmt::format("`{}` is {}, which is outside the years {} to {} the property keeps", name, value_message_text(value),
                     low, high);
}

}  // namespace

std::string precision_scale_text(std::optional<std::uint8_t> precision, std::optional<std::uint8_t> scale) {
  const auto part = [](std::optional<std::uint8_t> facet) {
    return facet ? fmt::format("{}", *facet) : std::string("variable");
  };
  return fmt::format("(Precision {}, Scale {})", part(precision), part(scale));
}

std::optional<std::string> check_property_facets(std::string_view name, const EdmType& type, const TemporalLimits* limits,
                                                 const ir::Value& value) {
  if (type.kind == EdmKind::decimal) {
    if (const auto* decimal = value.get_if<ir::Decimal>()) return check_decimal(name, type, *decimal);
    return std::nullopt;
  }
  const bool temporal =
      type.kind == EdmKind::date || type.kind == EdmKind::time_of_day || type.kind == EdmKind::date_time_offset;
  if (!temporal || !limits) return std::nullopt;
  if (const auto* time = value.get_if<ir::TimeOfDay>()) return check_fraction(name, *limits, time->nanoseconds, value);
  if (const auto* instant = value.get_if<ir::DateTimeOffset>()) {
    if (auto message = check_fraction(name, *limits, instant->time.nanoseconds, value)) return message;
    return check_year(name, *limits, instant->date, value);
  }
  if (const auto* date = value.get_if<ir::Date>()) return check_year(name, *limits, *date, value);
  return std::nullopt;
}

}  // namespace vorel::catalog
