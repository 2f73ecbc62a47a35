// IR values as OData literals.
#include <cmath>

#include <fmt/format.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata_query/print.hpp>

namespace vorel::odata_query {
namespace {

using Printed = std::expected<void, std::string>;

constexpr std::string_view outside_years = "a date outside years 0000..9999";

// Shortest text that reads back as the same double: positional in the usual range, with an
// exponent outside it so that huge and tiny values still read back as doubles.
void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "INF" : "-INF";
    return;
  }
  const std::string text = fmt::format("{}", value);
  for (const char c : text) {
    if (c != '+') out.push_back(c);
  }
}

[[nodiscard]] Printed append_date(std::string& out, std::int64_t days) {
  const ir::CivilDate civil = ir::civil_from_days(days);
  if (civil.year < 0 || civil.year > 9999) return std::unexpected(std::string(outside_years));
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
  return {};
}

void append_time(std::string& out, std::uint32_t seconds, std::uint32_t nanoseconds) {
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (nanoseconds == 0) return;
  if (nanoseconds % 1000000 == 0) fmt::format_to(std::back_inserter(out), ".{:03}", nanoseconds / 1000000);
  else if (nanoseconds % 1000 == 0) fmt::format_to(std::back_inserter(out), ".{:06}", nanoseconds / 1000);
  else fmt::format_to(std::back_inserter(out), ".{:09}", nanoseconds);
}

[[nodiscard]] Printed append_date_time_offset(std::string& out, const ir::DateTimeOffset& value) {
  // An offset with a seconds part has no literal form: the instant prints in UTC instead.
  const std::int32_t offset = value.offset_seconds % 60 == 0 ? value.offset_seconds : 0;
  const std::int64_t local = std::int64_t(value.date.days) * 86400 + value.time.seconds + offset;
  const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  if (auto date = append_date(out, days); !date) return date;
  out.push_back('T');
  append_time(out, std::uint32_t(local - days * 86400), value.time.nanoseconds);
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return {};
}

void append_duration(std::string& out, const ir::Duration& value) {
  const bool negative = value.seconds < 0;
  // The magnitude in whole seconds and nanoseconds; -1.5 s is stored as -2 s + 0.5e9 ns.
  unsigned __int128 total_nanos = 0;
  const __int128 signed_nanos = __int128(value.seconds) * 1000000000 + value.nanoseconds;
  total_nanos = static_cast<unsigned __int128>(signed_nanos < 0 ? -signed_nanos : signed_nanos);
  const auto seconds = static_cast<std::uint64_t>(total_nanos / 1000000000);
  const auto nanos = static_cast<std::uint32_t>(total_nanos % 1000000000);
  fmt::format_to(std::back_inserter(out), "duration'{}P{}DT{}H{}M{}", negative ? "-" : "", seconds / 86400,
                 seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  if (nanos != 0) fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
  out += "S'";
}

}  // namespace

std::expected<void, std::string> print_literal(const ir::Value& value, std::string& out) {
  switch (value.kind()) {
    case ir::ValueKind::null: out += "null"; return {};
    case ir::ValueKind::boolean: out += *value.get_if<bool>() ? "true" : "false"; return {};
    case ir::ValueKind::int64: fmt::format_to(std::back_inserter(out), "{}", *value.get_if<std::int64_t>()); return {};
    case ir::ValueKind::uint128: return std::unexpected(std::string("a uint128 value"));
    case ir::ValueKind::decimal: {
      const std::string text = ir::decimal_text(*value.get_if<ir::Decimal>());
      if (text.find('.') == std::string::npos) {
        return std::unexpected(std::string("a decimal with scale 0 (it would read back as an integer)"));
      }
      out += text;
      return {};
    }
    case ir::ValueKind::double_: append_double(out, *value.get_if<double>()); return {};
    case ir::ValueKind::string: {
      out.push_back('\'');
      for (const char c : value.get_if<ir::StringValue>()->text.view()) {
        if (c == '\'') out += "''";
        else if (c == '%') out += "%25";
        else out.push_back(c);
      }
      out.push_back('\'');
      return {};
    }
    case ir::ValueKind::date: return append_date(out, value.get_if<ir::Date>()->days);
    case ir::ValueKind::time_of_day: {
      const auto* time = value.get_if<ir::TimeOfDay>();
      append_time(out, time->seconds, time->nanoseconds);
      return {};
    }
    case ir::ValueKind::date_time_offset: return append_date_time_offset(out, *value.get_if<ir::DateTimeOffset>());
    case ir::ValueKind::duration: append_duration(out, *value.get_if<ir::Duration>()); return {};
    case ir::ValueKind::guid: {
      const auto& bytes = value.get_if<ir::Guid>()->bytes;
      for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
      }
      return {};
    }
    case ir::ValueKind::binary:
      out += "binary'";
      out += catalog::base64url_encode(value.get_if<ir::BinaryValue>()->bytes.view());
      out.push_back('\'');
      return {};
    case ir::ValueKind::json: return std::unexpected(std::string("a json value"));
    case ir::ValueKind::enum_: {
      const auto* enumeration = value.get_if<ir::EnumValue>();
      fmt::format_to(std::back_inserter(out), "{}'{}'", enumeration->type_name.view(), enumeration->value);
      return {};
    }
    case ir::ValueKind::collection: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_if<ir::CollectionValue>()->items) {
        if (!first) out.push_back(',');
        first = false;
        if (auto printed = print_literal(item, out); !printed) return printed;
      }
      out.push_back(']');
      return {};
    }
    case ir::ValueKind::row:
    case ir::ValueKind::rows: return std::unexpected(std::string("a row value"));
  }
  return std::unexpected(std::string("a row value"));
}

}  // namespace vorel::odata_query
