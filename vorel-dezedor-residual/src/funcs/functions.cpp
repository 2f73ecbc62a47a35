#include <vorel/residual/functions.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/platform/utf8_text.hpp>
#include <vorel/residual/arith.hpp>
#include <vorel/residual/collate.hpp>
#include <vorel/residual/compare.hpp>

namespace vorel::residual {
namespace {

using ir::Function;
using ir::Value;
using ir::ValueKind;
using Storage = Value::Storage;

constexpr std::int64_t nanos_per_second = 1'000'000'000;

Error call_not_defined(Function function, std::span<const Value> args) {
  std::string types;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) types += ", ";
    types += type_text(args[i]);
  }
  return Error::evaluation(fmt::format("`{}` is not defined for ({})", ir::function_name(function), types));
}

Result<bool> elements_equal(const Value& a, const Value& b, std::uint8_t code) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  auto order = compare_values(a, b, code);
  if (!order) return std::unexpected(std::move(order.error()));
  return *order == PartialOrdering::equal;
}

// Returns whether `count` elements of `left` from `left_start` equal those of `right`.
Result<bool> runs_equal(std::span<const Value> left, std::span<const Value> right, std::uint8_t code) {
  for (std::size_t i = 0; i < right.size(); ++i) {
    auto equal = elements_equal(left[i], right[i], code);
    if (!equal || !*equal) return equal;
  }
  return true;
}

Result<std::optional<std::size_t>> collection_find(std::span<const Value> haystack, std::span<const Value> needle,
                                                   std::uint8_t code) {
  if (needle.empty()) return std::optional<std::size_t>(0);
  if (needle.size() > haystack.size()) return std::optional<std::size_t>();
  for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
    auto equal = runs_equal(haystack.subspan(start, needle.size()), needle, code);
    if (!equal) return std::unexpected(std::move(equal.error()));
    if (*equal) return std::optional<std::size_t>(start);
  }
  return std::optional<std::size_t>();
}

Result<Value> collection_result(const ir::ScalarType& element, std::vector<Value> items) {
  auto made = ir::CollectionValue::make(element, std::move(items));
  if (!made) return std::unexpected(Error::evaluation(made.error().text()));
  return Value(Storage(std::move(*made)));
}

Result<std::uint64_t> substring_bound(const Value& value, std::string_view name) {
  const auto* number = value.get_if<std::int64_t>();
  if (!number) return std::unexpected(Error::evaluation(fmt::format("substring {} is {}", name, type_text(value))));
  if (*number < 0) return std::unexpected(Error::evaluation(fmt::format("substring with a negative {}", name)));
  return std::uint64_t(*number);
}

// The local date and time of day of a date-time offset: its UTC instant plus its offset.
struct LocalDateTime {
  ir::Date date;
  ir::TimeOfDay time;
};

Result<LocalDateTime> local_of(const ir::DateTimeOffset& at) {
  const std::int64_t seconds = std::int64_t(at.date.days) * 86400 + at.time.seconds + at.offset_seconds;
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(Error::evaluation("date-time out of range"));
  }
  return LocalDateTime{ir::Date{std::int32_t(days)}, ir::TimeOfDay{std::uint32_t(second_of_day), at.time.nanoseconds}};
}

std::optional<ir::TimeOfDay> time_of(const Value& value) {
  if (const auto* time = value.get_if<ir::TimeOfDay>()) return *time;
  if (const auto* at = value.get_if<ir::DateTimeOffset>()) {
    auto local = local_of(*at);
    if (local) return local->time;
  }
  return std::nullopt;
}

ir::Decimal integer_decimal(std::int64_t value) {
  const bool negative = value < 0;
  return ir::Decimal{negative ? ir::UInt128(0) - ir::UInt128(static_cast<__int128>(value)) : ir::UInt128(value), 0,
                     negative};
}

Result<Value> ceiling_or_floor(const ir::Decimal& value, bool ceiling) {
  const ir::UInt128 divisor = ir::power_of_ten(value.scale);
  ir::UInt128 quotient = value.mantissa / divisor;
  const bool has_remainder = value.mantissa % divisor != 0;
  // The remainder has the value's sign: floor steps away from zero for negatives, ceiling for
  // positives.
  if (has_remainder && (ceiling != value.negative)) ++quotient;
  if (quotient >= ir::decimal_mantissa_limit) return std::unexpected(Error::evaluation("decimal overflow"));
  return Value::decimal(ir::Decimal{quotient, 0, value.negative && quotient != 0});
}

Value trim(std::string_view text) {
  const std::u32string points = decode_utf8(text);
  const auto is_space = [](char32_t c) { return platform::is_unicode_space(c); };
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && is_space(points[begin])) ++begin;
  while (end > begin && is_space(points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) append_utf8(out, points[i]);
  return Value::string(out);
}

Value substring_text(std::string_view text, std::uint64_t start, std::optional<std::uint64_t> length) {
  // Byte offsets of code points, counted without decoding.
  std::size_t byte = 0;
  std::uint64_t skipped = 0;
  while (byte < text.size() && skipped < start) {
    ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0u) == 0x80u) ++byte;
    ++skipped;
  }
  std::size_t end = byte;
  std::uint64_t taken = 0;
  while (end < text.size() && (!length || taken < *length)) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) ++end;
    ++taken;
  }
  return Value::string(text.substr(byte, end - byte));
}

// The argument count the typing pass fixes; a plan that bypassed it is refused, not read past.
std::size_t required_args(Function function) {
  switch (function) {
    case Function::now:
    case Function::mindatetime:
    case Function::maxdatetime: return 0;
    case Function::concat:
    case Function::contains:
    case Function::startswith:
    case Function::endswith:
    case Function::indexof:
    case Function::substring:
    case Function::hassubset:
    case Function::hassubsequence:
    case Function::has: return 2;
    default: return 1;
  }
}

Result<Value> apply(Function function, std::span<const Value> args, std::uint8_t code, const ir::DateTimeOffset& now) {
  if (args.size() < required_args(function)) return std::unexpected(call_not_defined(function, args));
  const Value* a = args.empty() ? nullptr : &args[0];
  const Value* b = args.size() > 1 ? &args[1] : nullptr;
  const auto* text_a = a ? a->get_if<ir::StringValue>() : nullptr;
  const auto* text_b = b ? b->get_if<ir::StringValue>() : nullptr;
  const auto* list_a = a ? a->get_if<ir::CollectionValue>() : nullptr;
  const auto* list_b = b ? b->get_if<ir::CollectionValue>() : nullptr;
  const bool two_texts = text_a && text_b;
  const bool two_lists = list_a && list_b;

  auto needs_collation = [&]() -> std::optional<Error> {
    if (code != no_collation_code) return std::nullopt;
    return Error::evaluation(
        fmt::format("`{}` on strings without a collation reached the executor", ir::function_name(function)));
  };

  switch (function) {
    case Function::concat:
      if (two_texts) return Value::string(std::string(text_a->text.view()) + std::string(text_b->text.view()));
      if (two_lists) {
        std::vector<Value> items = list_a->items;
        items.insert(items.end(), list_b->items.begin(), list_b->items.end());
        return collection_result(list_a->element, std::move(items));
      }
      break;
    case Function::contains:
    case Function::indexof: {
      std::optional<std::size_t> found;
      if (two_texts) {
        if (auto error = needs_collation()) return std::unexpected(std::move(*error));
        found = collated_find(code, text_a->text.view(), text_b->text.view());
      } else if (two_lists) {
        auto result = collection_find(list_a->items, list_b->items, code);
        if (!result) return std::unexpected(std::move(result.error()));
        found = *result;
      } else {
        break;
      }
      if (function == Function::contains) return Value::boolean(found.has_value());
      return Value::int64(found ? std::int64_t(*found) : -1);
    }
    case Function::startswith:
    case Function::endswith: {
      const bool starts = function == Function::startswith;
      if (two_texts) {
        if (auto error = needs_collation()) return std::unexpected(std::move(*error));
        return Value::boolean(starts ? collated_starts_with(code, text_a->text.view(), text_b->text.view())
                                     : collated_ends_with(code, text_a->text.view(), text_b->text.view()));
      }
      if (two_lists) {
        const std::span<const Value> whole(list_a->items);
        const std::span<const Value> part(list_b->items);
        if (whole.size() < part.size()) return Value::boolean(false);
        auto equal = runs_equal(starts ? whole.first(part.size()) : whole.last(part.size()), part, code);
        if (!equal) return std::unexpected(std::move(equal.error()));
        return Value::boolean(*equal);
      }
      break;
    }
    case Function::length:
      if (text_a) return Value::int64(std::int64_t(code_point_count(text_a->text.view())));
      if (list_a) return Value::int64(std::int64_t(list_a->items.size()));
      break;
    case Function::substring: {
      auto start = substring_bound(*b, "start");
      if (!start) return std::unexpected(std::move(start.error()));
      std::optional<std::uint64_t> length;
      if (args.size() > 2) {
        auto bound = substring_bound(args[2], "length");
        if (!bound) return std::unexpected(std::move(bound.error()));
        length = *bound;
      }
      if (text_a) return substring_text(text_a->text.view(), *start, length);
      if (list_a) {
        std::vector<Value> items;
        for (std::uint64_t i = *start; i < list_a->items.size() && (!length || i - *start < *length); ++i) {
          items.push_back(list_a->items[i]);
        }
        return collection_result(list_a->element, std::move(items));
      }
      break;
    }
    case Function::hassubset:
      if (two_lists) {
        for (const Value& wanted : list_b->items) {
          bool found = false;
          for (const Value& item : list_a->items) {
            auto equal = elements_equal(item, wanted, code);
            if (!equal) return std::unexpected(std::move(equal.error()));
            if (*equal) {
              found = true;
              break;
            }
          }
          if (!found) return Value::boolean(false);
        }
        return Value::boolean(true);
      }
      break;
    case Function::hassubsequence:
      if (two_lists) {
        std::size_t cursor = 0;
        for (const Value& item : list_a->items) {
          if (cursor == list_b->items.size()) break;
          auto equal = elements_equal(item, list_b->items[cursor], code);
          if (!equal) return std::unexpected(std::move(equal.error()));
          if (*equal) ++cursor;
        }
        return Value::boolean(cursor == list_b->items.size());
      }
      break;
    case Function::tolower:
      if (text_a) return Value::string(lower_text(text_a->text.view()));
      break;
    case Function::toupper:
      if (text_a) return Value::string(upper_text(text_a->text.view()));
      break;
    case Function::trim:
      if (text_a) return trim(text_a->text.view());
      break;
    case Function::date:
    case Function::time:
      if (const auto* at = a->get_if<ir::DateTimeOffset>()) {
        auto local = local_of(*at);
        if (!local) return std::unexpected(std::move(local.error()));
        if (function == Function::date) return Value(Storage(local->date));
        return Value(Storage(local->time));
      }
      break;
    case Function::year:
    case Function::month:
    case Function::day: {
      std::optional<ir::Date> date;
      if (const auto* plain = a->get_if<ir::Date>()) date = *plain;
      if (const auto* at = a->get_if<ir::DateTimeOffset>()) {
        auto local = local_of(*at);
        if (!local) return std::unexpected(std::move(local.error()));
        date = local->date;
      }
      if (!date) break;
      const ir::CivilDate civil = ir::civil_from_days(date->days);
      if (function == Function::year) return Value::int64(civil.year);
      return Value::int64(function == Function::month ? civil.month : civil.day);
    }
    case Function::hour:
    case Function::minute:
    case Function::second:
    case Function::fractionalseconds: {
      const auto time = time_of(*a);
      if (!time) break;
      switch (function) {
        case Function::hour: return Value::int64(time->seconds / 3600);
        case Function::minute: return Value::int64(time->seconds / 60 % 60);
        case Function::second:
          return Value::int64(time->nanoseconds >= nanos_per_second ? 60 : time->seconds % 60);
        default: return Value::decimal(seconds_from_nanos(time->nanoseconds % nanos_per_second));
      }
    }
    case Function::totaloffsetminutes:
      if (const auto* at = a->get_if<ir::DateTimeOffset>()) return Value::int64(at->offset_seconds / 60);
      break;
    case Function::totalseconds:
      if (const auto* span = a->get_if<ir::Duration>()) return Value::decimal(seconds_from_nanos(duration_nanos(*span)));
      break;
    case Function::now: return Value(Storage(now));
    case Function::mindatetime:
      return Value(Storage(ir::DateTimeOffset{ir::Date{std::int32_t(ir::days_from_civil({1, 1, 1}))}, {}, 0}));
    case Function::maxdatetime:
      return Value(Storage(ir::DateTimeOffset{ir::Date{std::int32_t(ir::days_from_civil({9999, 12, 31}))},
                                              ir::TimeOfDay{86399, 999999999}, 0}));
    case Function::ceiling:
    case Function::floor:
    case Function::round:
      if (const auto* number = a->get_if<std::int64_t>()) return Value::decimal(integer_decimal(*number));
      if (const auto* decimal = a->get_if<ir::Decimal>()) {
        if (function != Function::round) return ceiling_or_floor(*decimal, function == Function::ceiling);
        const ir::RoundedInteger rounded = ir::round_to_integer(*decimal);
        if (rounded.magnitude >= ir::decimal_mantissa_limit) return std::unexpected(Error::evaluation("decimal overflow"));
        return Value::decimal(ir::Decimal{rounded.magnitude, 0, rounded.negative && rounded.magnitude != 0});
      }
      if (const auto* number = a->get_if<double>()) {
        return Value::double_(function == Function::ceiling ? std::ceil(*number)
                              : function == Function::floor ? std::floor(*number)
                                                            : std::round(*number));
      }
      break;
    case Function::has: {
      const auto* flags = a->get_if<ir::EnumValue>();
      const auto* wanted = b ? b->get_if<ir::EnumValue>() : nullptr;
      if (flags && wanted) return Value::boolean((wanted->value & ~flags->value) == 0);
      break;
    }
  }
  return std::unexpected(call_not_defined(function, args));
}

}  // namespace

ir::Decimal seconds_from_nanos(__int128 nanos) {
  const bool negative = nanos < 0;
  ir::UInt128 mantissa = negative ? ir::UInt128(-nanos) : ir::UInt128(nanos);
  std::uint8_t scale = 9;
  while (scale > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  return ir::Decimal{mantissa, scale, negative && mantissa != 0};
}

Result<Value> call_function(Function function, std::span<const Value> args, std::uint8_t collation,
                            const ir::DateTimeOffset& now) {
  for (const Value& arg : args) {
    if (arg.is_null()) return Value::null();
  }
  return apply(function, args, collation, now);
}

}  // namespace vorel::residual
