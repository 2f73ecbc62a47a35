#include <vorel/postgres/pg_params.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::postgres {
namespace {

using ir::ExecError;
using ir::ScalarKind;

constexpr std::int64_t nanos_per_second = 1'000'000'000;

std::unexpected<ExecError> unsupported(std::string text) {
  return std::unexpected(ExecError(ExecError::Unsupported{ir::SharedText(std::move(text))}));
}

std::string uint128_text(ir::UInt128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

std::string double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// The server reads years from 1 on as plain digits and earlier ones only as "YYYY ... BC" (year 0
// being 1 BC); a sign in front of the year it takes for a time zone. Returns whether the value
// must end in " BC".
bool append_date(std::string& out, std::int64_t days) {
  const auto civil = ir::civil_from_days(days);
  const bool bc = civil.year <= 0;
  const std::int64_t year = bc ? 1 - civil.year : civil.year;
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", year, civil.month, civil.day);
  return bc;
}

void append_time(std::string& out, std::uint32_t seconds, std::uint32_t nanoseconds) {
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}.{:06}", seconds / 3600, seconds / 60 % 60, seconds % 60,
                 nanoseconds / 1000);
}

std::string date_time_offset_text(const ir::DateTimeOffset& value) {
  std::int32_t offset = value.offset_seconds % 60 == 0 ? value.offset_seconds : 0;
  std::int64_t nanos = value.time.nanoseconds;
  std::int64_t seconds = static_cast<std::int64_t>(value.time.seconds) + nanos / nanos_per_second;  // a leap second
  nanos %= nanos_per_second;
  std::int64_t local = seconds + offset;
  std::int64_t days = value.date.days;
  while (local < 0) { local += 86400; --days; }
  while (local >= 86400) { local -= 86400; ++days; }
  std::string out;
  const bool bc = append_date(out, days);
  out.push_back('T');
  append_time(out, static_cast<std::uint32_t>(local), static_cast<std::uint32_t>(nanos));
  const char sign = offset < 0 ? '-' : '+';
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
  if (bc) out += " BC";
  return out;
}

std::string duration_iso(const ir::Duration& value) {
  const __int128 total = static_cast<__int128>(value.seconds) * nanos_per_second + value.nanoseconds;
  if (total == 0) return "P0D";
  const unsigned __int128 magnitude = total < 0 ? static_cast<unsigned __int128>(-total) : static_cast<unsigned __int128>(total);
  std::string out = total < 0 ? "-PT" : "PT";
  out += uint128_text(magnitude / nanos_per_second);
  if (auto fraction = static_cast<std::uint32_t>(magnitude % nanos_per_second); fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    while (digits.back() == '0') digits.pop_back();
    out += '.' + digits;
  }
  out += 'S';
  return out;
}

std::expected<std::string, ExecError> duration_text(const ir::Duration& value) {
  const __int128 total = static_cast<__int128>(value.seconds) * nanos_per_second + value.nanoseconds;
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min())
    return unsupported(fmt::format("duration {} has no 64-bit nanosecond representation", duration_iso(value)));
  return std::to_string(static_cast<std::int64_t>(total));
}

std::string guid_text(const ir::Guid& value) {
  std::string out;
  for (std::size_t i = 0; i < value.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    fmt::format_to(std::back_inserter(out), "{:02x}", value.bytes[i]);
  }
  return out;
}

std::string binary_text(std::string_view bytes) {
  std::string out = "\\x";
  out.reserve(2 + bytes.size() * 2);
  for (const unsigned char byte : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", byte);
  return out;
}

std::optional<std::uint32_t> scalar_type(ScalarKind kind, bool array) {
  switch (kind) {
    case ScalarKind::boolean: return array ? 1000 : oid::boolean;
    case ScalarKind::int64:
    case ScalarKind::duration:
    case ScalarKind::enum_: return array ? 1016 : oid::int8;
    case ScalarKind::uint128:
    case ScalarKind::decimal: return array ? 1231 : oid::numeric;
    case ScalarKind::double_: return array ? 1022 : oid::float8;
    case ScalarKind::string:
    case ScalarKind::json: return array ? 1009 : oid::text;
    case ScalarKind::date: return array ? 1182 : oid::date;
    case ScalarKind::time_of_day: return array ? 1183 : oid::time;
    case ScalarKind::date_time_offset: return array ? 1185 : oid::timestamptz;
    case ScalarKind::guid: return array ? 2951 : oid::uuid;
    case ScalarKind::binary: return array ? 1001 : oid::bytea;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, ExecError> pg_value_text(const ir::Value& value) {
  using K = ir::ValueKind;
  switch (value.kind()) {
    case K::null: return std::unexpected(ExecError(ExecError::Internal{ir::SharedText("null has no text")}));
    case K::boolean: return std::string(*value.get_if<bool>() ? "true" : "false");
    case K::int64: return std::to_string(*value.get_if<std::int64_t>());
    case K::uint128: return uint128_text(value.get_if<ir::UInt128Value>()->value);
    case K::decimal: return ir::decimal_text(*value.get_if<ir::Decimal>());
    case K::double_: return double_text(*value.get_if<double>());
    case K::string: return std::string(value.get_if<ir::StringValue>()->text.view());
    case K::json: return std::string(value.get_if<ir::JsonValue>()->text.view());
    case K::date: {
      std::string out;
      if (append_date(out, value.get_if<ir::Date>()->days)) out += " BC";
      return out;
    }
    case K::time_of_day: {
      std::string out;
      const auto& time = *value.get_if<ir::TimeOfDay>();
      append_time(out, time.seconds, time.nanoseconds);
      return out;
    }
    case K::date_time_offset: return date_time_offset_text(*value.get_if<ir::DateTimeOffset>());
    case K::duration: return duration_text(*value.get_if<ir::Duration>());
    case K::guid: return guid_text(*value.get_if<ir::Guid>());
    case K::binary: return binary_text(value.get_if<ir::BinaryValue>()->bytes.view());
    case K::enum_: return std::to_string(value.get_if<ir::EnumValue>()->value);
    case K::collection: {
      std::string out = "{";
      bool first = true;
      for (const auto& item : value.get_if<ir::CollectionValue>()->items) {
        if (!first) out.push_back(',');
        first = false;
        if (item.is_null()) {
          out += "NULL";
          continue;
        }
        auto text = pg_value_text(item);
        if (!text) return text;
        out.push_back('"');
        for (const char c : *text) {
          if (c == '"' || c == '\\') out.push_back('\\');
          out.push_back(c);
        }
        out.push_back('"');
      }
      out.push_back('}');
      return out;
    }
    case K::row:
    case K::rows: return unsupported("a nested row as a value");
  }
  return unsupported("a nested row as a value");
}

std::optional<std::uint32_t> pg_param_type(const ir::Value& value) {
  if (const auto* collection = value.get_if<ir::CollectionValue>()) return scalar_type(collection->element.kind, true);
  const auto type = value.ir_type();
  if (type.kind != ir::IrType::Kind::scalar) return std::nullopt;
  return scalar_type(type.scalar.kind, false);
}

std::expected<std::vector<TextParam>, ExecError> pg_text_params(std::span<const ir::Value> values) {
  std::vector<TextParam> params;
  params.reserve(values.size());
  for (const auto& value : values) {
    auto text = pg_value_text(value);
    if (!text) return std::unexpected(text.error());
    const auto type = pg_param_type(value);
    if (!type) return std::unexpected(ExecError(ExecError::Internal{
        ir::SharedText(fmt::format("no Postgres parameter type for {}", value.ir_type().text()))}));
    params.push_back(TextParam{std::move(*text), *type});
  }
  return params;
}

}  // namespace vorel::postgres
