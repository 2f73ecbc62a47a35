// Literal texts, plain texts and type names of values.
#include <vorel/ir/value_text.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::ir {
namespace {

constexpr std::int64_t seconds_per_day = 86400;

// Lays out the shortest scientific digits of `scientific` ("-1.25e-05") in the shared layouts.
std::string layout_shortest(std::string_view scientific, bool positional) {
  std::string out;
  std::size_t pos = 0;
  if (scientific[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                  exponent);
  if (!positional) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", exponent);
    return out;
  }
  if (exponent >= 0) {
    const auto integer_count = std::size_t(exponent) + 1;
    if (digits.size() <= integer_count) {
      out.append(digits);
      out.append(integer_count - digits.size(), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, integer_count);
      out.push_back('.');
      out.append(digits, integer_count);
    }
  } else {
    out.append("0.");
    out.append(std::size_t(-exponent - 1), '0');
    out.append(digits);
  }
  return out;
}

template <class Float>
std::string shortest_text(Float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const double magnitude = std::fabs(double(value));
  const bool positional = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  return layout_shortest(std::string_view(buffer, std::size_t(result.ptr - buffer)), positional);
}

void append_two(std::string& out, unsigned value) {
  out.push_back(char('0' + value / 10 % 10));
  out.push_back(char('0' + value % 10));
}

void append_time(std::string& out, const TimeOfDay& time) {
  append_two(out, time.seconds / 3600);
  out.push_back(':');
  append_two(out, time.seconds / 60 % 60);
  out.push_back(':');
  append_two(out, time.seconds % 60);
  if (time.nanoseconds == 0) return;
  if (time.nanoseconds % 1000000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", time.nanoseconds / 1000000);
  } else if (time.nanoseconds % 1000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", time.nanoseconds / 1000);
  } else {
    fmt::format_to(std::back_inserter(out), ".{:09}", time.nanoseconds);
  }
}

void append_date(std::string& out, std::int64_t days) {
  const CivilDate civil = civil_from_days(days);
  if (civil.year >= 0 && civil.year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04}", civil.year);
  } else {
    fmt::format_to(std::back_inserter(out), "{}{:04}", civil.year < 0 ? '-' : '+',
                   civil.year < 0 ? -civil.year : civil.year);
  }
  out.push_back('-');
  append_two(out, civil.month);
  out.push_back('-');
  append_two(out, civil.day);
}

void append_date_time_offset(std::string& out, const DateTimeOffset& value) {
  const std::int64_t local = std::int64_t(value.date.days) * seconds_per_day + value.time.seconds + value.offset_seconds;
  const std::int64_t days = local >= 0 ? local / seconds_per_day : (local - seconds_per_day + 1) / seconds_per_day;
  append_date(out, days);
  out.push_back('T');
  append_time(out, TimeOfDay{std::uint32_t(local - days * seconds_per_day), value.time.nanoseconds});
  if (value.offset_seconds == 0) {
    out.push_back('Z');
    return;
  }
  const std::uint32_t offset = std::uint32_t(std::abs(value.offset_seconds));
  out.push_back(value.offset_seconds < 0 ? '-' : '+');
  append_two(out, offset / 3600);
  out.push_back(':');
  append_two(out, offset / 60 % 60);
  if (offset % 60 != 0) {
    out.push_back(':');
    append_two(out, offset % 60);
  }
}

void append_duration(std::string& out, const Duration& value) {
  const bool negative = value.seconds < 0;
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  if (negative) {
    seconds = std::uint64_t(-(value.seconds + (value.nanoseconds > 0 ? 1 : 0)));
    nanoseconds = value.nanoseconds > 0 ? 1000000000u - value.nanoseconds : 0;
  } else {
    seconds = std::uint64_t(value.seconds);
    nanoseconds = value.nanoseconds;
  }
  const std::uint64_t days = seconds / seconds_per_day;
  const std::uint64_t hours = seconds / 3600 % 24;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t secs = seconds % 60;
  out.append(negative ? "-P" : "P");
  if (days >= 1) {
    fmt::format_to(std::back_inserter(out), "{}D", days);
    if (hours == 0 && minutes == 0 && secs == 0 && nanoseconds == 0) return;
  }
  out.push_back('T');
  if (hours >= 1) fmt::format_to(std::back_inserter(out), "{}H", hours);
  if (minutes >= 1) fmt::format_to(std::back_inserter(out), "{}M", minutes);
  if (secs > 0 || nanoseconds > 0 || (hours == 0 && minutes == 0)) {
    fmt::format_to(std::back_inserter(out), "{}", secs);
    if (nanoseconds > 0) {
      std::string fraction = fmt::format("{:09}", nanoseconds);
      while (fraction.back() == '0') fraction.pop_back();
      out.push_back('.');
      out.append(fraction);
    }
    out.push_back('S');
  }
}

void append_guid(std::string& out, const Guid& guid) {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[guid.bytes[i] >> 4]);
    out.push_back(hex[guid.bytes[i] & 15]);
  }
}

void append_uint128(std::string& out, UInt128 value) {
  char digits[40];
  int count = 0;
  do {
    digits[count++] = char('0' + int(value % 10));
    value /= 10;
  } while (value != 0);
  while (count > 0) out.push_back(digits[--count]);
}

void write_quoted(TextSink& sink, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      sink.append(text.substr(start, i + 1 - start));
      sink.append('\'');
      start = i + 1;
    }
  }
  sink.append(text.substr(start));
}

void write_typed(TextSink& sink, std::string_view keyword, std::string_view inside) {
  sink.append(keyword);
  sink.append('\'');
  write_quoted(sink, inside);
  sink.append('\'');
}

void write_values(TextSink& sink, const std::vector<Value>& values, bool space_first) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (space_first || i > 0) sink.append(' ');
    values[i].fmt_text(sink);
  }
}

}  // namespace

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return shortest_text(value);
}

std::string format_float(float value) { return shortest_text(value); }

std::string date_text(const Date& date) {
  std::string out;
  append_date(out, date.days);
  return out;
}

void ScalarType::fmt_text(TextSink& sink) const {
  static constexpr std::string_view names[] = {
      "boolean", "int64", "uint128", "decimal", "double", "string", "date", "timeofday",
      "datetimeoffset", "duration", "guid", "binary", "json", "enum"};
  if (kind == ScalarKind::decimal && (precision || scale)) {
    char buffer[32];
    auto part = [](std::optional<std::uint8_t> v) { return v ? fmt::format("{}", *v) : std::string("*"); };
    const auto end = fmt::format_to_n(buffer, sizeof buffer, "decimal<{},{}>", part(precision), part(scale));
    sink.append(std::string_view(buffer, end.size));
    return;
  }
  if (kind == ScalarKind::enum_) {
    sink.append("enum<");
    sink.append(enum_name.view());
    sink.append('>');
    return;
  }
  sink.append(names[std::size_t(kind)]);
}

std::string ScalarType::text() const {
  std::string out;
  StringSink sink(out);
  fmt_text(sink);
  return out;
}

void IrType::fmt_text(TextSink& sink) const {
  auto write_struct = [&] {
    sink.append("struct<");
    sink.append(struct_name.view());
    sink.append('>');
  };
  switch (kind) {
    case Kind::null: sink.append("null"); return;
    case Kind::scalar: scalar.fmt_text(sink); return;
    case Kind::structured: write_struct(); return;
    case Kind::collection:
      sink.append("collection<");
      if (struct_element) {
        write_struct();
      } else {
        scalar.fmt_text(sink);
      }
      sink.append('>');
      return;
  }
}

std::string IrType::text() const {
  std::string out;
  StringSink sink(out);
  fmt_text(sink);
  return out;
}

std::optional<std::string> Value::plain_text() const {
  std::string out;
  switch (kind()) {
    case ValueKind::null:
    case ValueKind::binary:
    case ValueKind::enum_:
    case ValueKind::collection:
    case ValueKind::row:
    case ValueKind::rows: return std::nullopt;
    case ValueKind::boolean: return std::string(*get_if<bool>() ? "true" : "false");
    case ValueKind::int64: return fmt::format("{}", *get_if<std::int64_t>());
    case ValueKind::uint128: append_uint128(out, get_if<UInt128Value>()->value); break;
    case ValueKind::decimal: append_decimal_text(out, *get_if<Decimal>()); break;
    case ValueKind::double_: return format_double(*get_if<double>());
    case ValueKind::string: return std::string(get_if<StringValue>()->text.view());
    case ValueKind::json: return std::string(get_if<JsonValue>()->text.view());
    case ValueKind::date: append_date(out, get_if<Date>()->days); break;
    case ValueKind::time_of_day: append_time(out, *get_if<TimeOfDay>()); break;
    case ValueKind::date_time_offset: append_date_time_offset(out, *get_if<DateTimeOffset>()); break;
    case ValueKind::duration: append_duration(out, *get_if<Duration>()); break;
    case ValueKind::guid: append_guid(out, *get_if<Guid>()); break;
  }
  return out;
}

void Value::fmt_text(TextSink& sink) const {
  switch (kind()) {
    case ValueKind::null: sink.append("null"); return;
    case ValueKind::boolean:
    case ValueKind::int64: sink.append(*plain_text()); return;
    case ValueKind::uint128: write_typed(sink, "uint128", *plain_text()); return;
    case ValueKind::decimal:
      sink.append(*plain_text());
      sink.append('m');
      return;
    case ValueKind::double_:
      sink.append(*plain_text());
      sink.append('d');
      return;
    case ValueKind::string:
      sink.append('\'');
      write_quoted(sink, get_if<StringValue>()->text.view());
      sink.append('\'');
      return;
    case ValueKind::date: write_typed(sink, "date", *plain_text()); return;
    case ValueKind::time_of_day: write_typed(sink, "timeofday", *plain_text()); return;
    case ValueKind::date_time_offset: write_typed(sink, "datetimeoffset", *plain_text()); return;
    case ValueKind::duration: write_typed(sink, "duration", *plain_text()); return;
    case ValueKind::guid: write_typed(sink, "guid", *plain_text()); return;
    case ValueKind::binary: {
      static constexpr char hex[] = "0123456789abcdef";
      sink.append("binary'");
      for (const char byte : get_if<BinaryValue>()->bytes.view()) {
        sink.append(hex[std::uint8_t(byte) >> 4]);
        sink.append(hex[std::uint8_t(byte) & 15]);
      }
      sink.append('\'');
      return;
    }
    case ValueKind::json: write_typed(sink, "json", get_if<JsonValue>()->text.view()); return;
    case ValueKind::enum_: {
      const EnumValue& value = *get_if<EnumValue>();
      write_typed(sink, "enum", fmt::format("{}:{}", value.type_name.view(), value.value));
      return;
    }
    case ValueKind::collection: {
      const CollectionValue& collection = *get_if<CollectionValue>();
      sink.append('[');
      collection.element.fmt_text(sink);
      sink.append(':');
      write_values(sink, collection.items, true);
      sink.append(']');
      return;
    }
    case ValueKind::row:
      sink.append("row(");
      write_values(sink, get_if<RowValue>()->fields, false);
      sink.append(')');
      return;
    case ValueKind::rows: {
      sink.append("rows[");
      const auto& rows = get_if<RowsValue>()->rows;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) sink.append(' ');
        sink.append("row(");
        write_values(sink, rows[i], false);
        sink.append(')');
      }
      sink.append(']');
      return;
    }
  }
}

std::string Value::text() const {
  std::string out;
  StringSink sink(out);
  fmt_text(sink);
  return out;
}

std::strong_ordering compare_by_text(std::string_view key_a, std::span<const Value> items_a,
                                     std::string_view key_b, std::span<const Value> items_b) {
  if (const auto order = key_a <=> key_b; order != 0) return order;
  const std::size_t common = std::min(items_a.size(), items_b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = items_a[i].text() <=> items_b[i].text(); order != 0) return order;
  }
  return items_a.size() <=> items_b.size();
}

}  // namespace vorel::ir
