#include <vorel/sqlite/bind.hpp>

#include <array>
#include <limits>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::sqlite {
namespace {

ir::ExecError refusal(std::string_view text) { return ir::ExecError::Evaluation{ir::SharedText(text)}; }

constexpr std::string_view year_message = "SQLite fixed-width temporal storage requires a year from 0001 to 9999";
constexpr std::string_view time_message = "SQLite time requires exact microseconds and no leap second";
constexpr std::string_view structured_message = "SQLite cannot bind collection or structured values";

std::expected<ir::CivilDate, ir::ExecError> checked_civil(const ir::Date& date) {
  const ir::CivilDate civil = ir::civil_from_days(date.days);
  if (civil.year < 1 || civil.year > 9999) return std::unexpected(refusal(year_message));
  return civil;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// The JSON array text a collection is stored as; the decoder reads back boolean, int64 and
// string elements, so only those are written.
std::expected<std::string, ir::ExecError> collection_text(const ir::CollectionValue& collection) {
  std::string out = "[";
  bool first = true;
  for (const ir::Value& item : collection.items) {
    if (!first) out.push_back(',');
    first = false;
    if (item.is_null()) {
      out += "null";
    } else if (const bool* b = item.get_if<bool>()) {
      out += *b ? "true" : "false";
    } else if (const std::int64_t* i = item.get_if<std::int64_t>()) {
      out += fmt::format("{}", *i);
    } else if (const ir::StringValue* s = item.get_if<ir::StringValue>()) {
      append_json_string(out, s->text.view());
    } else {
      return std::unexpected(refusal(structured_message));
    }
  }
  out.push_back(']');
  return out;
}

std::string guid_text(const ir::Guid& guid) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[guid.bytes[i] >> 4]);
    out.push_back(digits[guid.bytes[i] & 0x0f]);
  }
  return out;
}

std::string uint128_text(ir::UInt128 value) {
  std::string out(39, '0');
  for (std::size_t i = out.size(); value != 0 && i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return out;
}

std::expected<std::int64_t, ir::ExecError> duration_nanoseconds(const ir::Duration& d) {
  constexpr std::int64_t billion = 1'000'000'000;
  std::int64_t seconds = d.seconds;
  std::int64_t nanos = d.nanoseconds;
  if (seconds < 0 && nanos > 0) {
    seconds += 1;
    nanos -= billion;
  }
  std::int64_t scaled = 0;
  std::int64_t total = 0;
  if (__builtin_mul_overflow(seconds, billion, &scaled) || __builtin_add_overflow(scaled, nanos, &total)) {
    return std::unexpected(refusal("SQLite duration exceeds INTEGER nanoseconds"));
  }
  return total;
}

}  // namespace

std::expected<std::string, ir::ExecError> format_sqlite_date(const ir::Date& date) {
  auto civil = checked_civil(date);
  if (!civil) return std::unexpected(std::move(civil.error()));
  return fmt::format("{:04}-{:02}-{:02}", civil->year, civil->month, civil->day);
}

std::expected<std::string, ir::ExecError> format_sqlite_time(const ir::TimeOfDay& time) {
  if (time.nanoseconds >= 1'000'000'000 || time.nanoseconds % 1000 != 0 || time.seconds >= 86400) {
    return std::unexpected(refusal(time_message));
  }
  return fmt::format("{:02}:{:02}:{:02}.{:06}", time.seconds / 3600, time.seconds / 60 % 60, time.seconds % 60,
                     time.nanoseconds / 1000);
}

std::expected<std::string, ir::ExecError> format_sqlite_datetime(const ir::DateTimeOffset& instant) {
  auto date = format_sqlite_date(instant.date);
  if (!date) return date;
  auto time = format_sqlite_time(instant.time);
  if (!time) return time;
  return *date + "T" + *time + "Z";
}

std::expected<ir::Value, ir::ExecError> decimal_mantissa_at_scale(const ir::Decimal& value, std::uint8_t scale) {
  if (value.scale > scale) {
    // Only trailing zeros may go: anything else would change the stored number.
    ir::UInt128 mantissa = value.mantissa;
    for (std::uint8_t s = value.scale; s > scale; --s) {
      if (mantissa % 10 != 0) {
        return std::unexpected(
            refusal(fmt::format("SQLite decimal {} has more places than the column's scale {}", ir::decimal_text(value),
                                static_cast<unsigned>(scale))));
      }
      mantissa /= 10;
    }
    ir::Decimal narrowed{mantissa, scale, value.negative};
    return decimal_mantissa_at_scale(narrowed, scale);
  }
  ir::UInt128 mantissa = value.mantissa;
  constexpr ir::UInt128 limit = ir::UInt128(1) << 63;  // |INT64_MIN|
  for (std::uint8_t s = value.scale; s < scale; ++s) {
    if (mantissa > limit) break;
    mantissa *= 10;
  }
  const bool fits = value.negative ? mantissa <= limit : mantissa < limit;
  if (!fits) return std::unexpected(refusal("SQLite decimal mantissa exceeds INTEGER"));
  if (value.negative) {
    return ir::Value::int64(mantissa == limit ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(mantissa));
  }
  return ir::Value::int64(static_cast<std::int64_t>(mantissa));
}

std::expected<SqliteValue, ir::ExecError> bind_sqlite_value(const ir::Value& value) {
  using R = std::expected<SqliteValue, ir::ExecError>;
  return std::visit(
      [](const auto& v) -> R {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return SqliteValue{};
        } else if constexpr (std::is_same_v<T, bool>) {
          return SqliteValue{std::int64_t{v ? 1 : 0}};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return SqliteValue{v};
        } else if constexpr (std::is_same_v<T, ir::UInt128Value>) {
          return SqliteValue{uint128_text(v.value)};
        } else if constexpr (std::is_same_v<T, ir::Decimal>) {
          return std::unexpected(
              refusal("SQLite binds a decimal only as its integer mantissa at the column's scale"));
        } else if constexpr (std::is_same_v<T, double>) {
          if (v != v) return std::unexpected(refusal("SQLite cannot store NaN: it would silently become NULL"));
          return SqliteValue{v};
        } else if constexpr (std::is_same_v<T, ir::StringValue>) {
          return SqliteValue{std::string(v.text.view())};
        } else if constexpr (std::is_same_v<T, ir::Date>) {
          auto text = format_sqlite_date(v);
          if (!text) return std::unexpected(std::move(text.error()));
          return SqliteValue{std::move(*text)};
        } else if constexpr (std::is_same_v<T, ir::TimeOfDay>) {
          auto text = format_sqlite_time(v);
          if (!text) return std::unexpected(std::move(text.error()));
          return SqliteValue{std::move(*text)};
        } else if constexpr (std::is_same_v<T, ir::DateTimeOffset>) {
          auto text = format_sqlite_datetime(v);
          if (!text) return std::unexpected(std::move(text.error()));
          return SqliteValue{std::move(*text)};
        } else if constexpr (std::is_same_v<T, ir::Duration>) {
          auto nanos = duration_nanoseconds(v);
          if (!nanos) return std::unexpected(std::move(nanos.error()));
          return SqliteValue{*nanos};
        } else if constexpr (std::is_same_v<T, ir::Guid>) {
          return SqliteValue{guid_text(v)};
        } else if constexpr (std::is_same_v<T, ir::BinaryValue>) {
          return SqliteValue{Blob{std::string(v.bytes.view())}};
        } else if constexpr (std::is_same_v<T, ir::JsonValue>) {
          return SqliteValue{std::string(v.text.view())};
        } else if constexpr (std::is_same_v<T, ir::EnumValue>) {
          return SqliteValue{v.value};
        } else if constexpr (std::is_same_v<T, ir::CollectionValue>) {
          auto text = collection_text(v);
          if (!text) return std::unexpected(std::move(text.error()));
          return SqliteValue{std::move(*text)};
        } else {
          return std::unexpected(refusal(structured_message));
        }
      },
      value.storage());
}

std::expected<std::vector<SqliteValue>, ir::ExecError> collect_bind_values(const std::vector<ir::Value>& params) {
  std::vector<SqliteValue> out;
  out.reserve(std::max<std::size_t>(params.size(), 4));
  for (const ir::Value& param : params) {
    auto bound = bind_sqlite_value(param);
    if (!bound) return std::unexpected(std::move(bound.error()));
    out.push_back(std::move(*bound));
  }
  return out;
}

}  // namespace vorel::sqlite
