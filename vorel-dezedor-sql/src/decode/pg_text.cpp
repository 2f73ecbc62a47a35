// Binary PostgreSQL values to PostgreSQL's own text output.
#include <vorel/sql/pg_text.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::sql {
namespace {

using Result = std::expected<std::optional<std::string_view>, ir::ExecError>;

ir::ExecError other(std::string text) { return ir::ExecError::Other{ir::SharedText(std::move(text))}; }
ir::ExecError column_error(std::size_t column, std::string_view cause) {
  return other(fmt::format("error deserializing column {}: {}", column, cause));
}

std::uint64_t read_be(std::string_view bytes) {
  std::uint64_t out = 0;
  for (char c : bytes) out = (out << 8) | static_cast<unsigned char>(c);
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

void write_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
    return;
  }
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, end);
}

constexpr std::int64_t pg_epoch_days = 10957;  // 2000-01-01 counted from 1970-01-01

// The date without its era; gives whether the year is 0 or before.
bool write_date(std::string& out, std::int64_t days_since_2000) {
  auto civil = ir::civil_from_days(days_since_2000 + pg_epoch_days);
  bool bc = civil.year <= 0;
  std::int64_t year = bc ? 1 - civil.year : civil.year;
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", year, civil.month, civil.day);
  return bc;
}

void write_time(std::string& out, std::int64_t micros) {
  std::int64_t seconds = micros / 1'000'000, fraction = micros % 1'000'000;
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (fraction != 0) {
    auto digits = fmt::format("{:06}", fraction);
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
}

std::expected<void, ir::ExecError> exact_length(std::string_view bytes, std::size_t expected) {
  if (bytes.size() == expected) return {};
  return std::unexpected(other(fmt::format("{} bytes where {} are expected", bytes.size(), expected)));
}

std::expected<void, ir::ExecError> write_numeric(std::string& out, std::string_view bytes) {
  if (bytes.size() < 8) return std::unexpected(other("a truncated numeric"));
  const auto ndigits = static_cast<std::uint16_t>(read_be(bytes.substr(0, 2)));
  const auto weight = static_cast<std::int16_t>(read_be(bytes.substr(2, 2)));
  const auto sign = static_cast<std::uint16_t>(read_be(bytes.substr(4, 2)));
  const auto dscale = static_cast<std::uint16_t>(read_be(bytes.substr(6, 2)));
  switch (sign) {
    case 0xC000: out += "NaN"; return {};
    case 0xD000: out += "Infinity"; return {};
    case 0xF000: out += "-Infinity"; return {};
    case 0x0000:
    case 0x4000: break;
    default: return std::unexpected(other(fmt::format("a numeric with sign {:#x}", sign)));
  }
  if (ndigits > (bytes.size() - 8) / 2) return std::unexpected(other("a truncated numeric"));
  auto digit = [&](std::int64_t position) -> std::uint16_t {
    if (position < 0 || position >= ndigits) return 0;
    return static_cast<std::uint16_t>(read_be(bytes.substr(8 + 2 * static_cast<std::size_t>(position), 2)));
  };
  for (std::int64_t i = 0; i < ndigits; ++i)
    if (digit(i) > 9999) return std::unexpected(other("a numeric digit past 9999"));
  if (sign == 0x4000) out += '-';
  if (weight < 0) {
    out += '0';
  } else {
    fmt::format_to(std::back_inserter(out), "{}", digit(0));
    for (std::int64_t i = 1; i <= weight; ++i) fmt::format_to(std::back_inserter(out), "{:04}", digit(i));
  }
  if (dscale != 0) {
    out += '.';
    const std::size_t point = out.size();
    for (std::int64_t i = weight + 1; out.size() - point < dscale; ++i)
      fmt::format_to(std::back_inserter(out), "{:04}", digit(i));
    out.resize(point + dscale);
  }
  return {};
}

}  // namespace

std::expected<std::optional<std::string_view>, ir::ExecError> pg_value_text(std::uint32_t type,
                                                                            std::optional<std::string_view> bytes,
                                                                            std::size_t column, std::string& buffer) {
  buffer.clear();
  if (!bytes) return std::optional<std::string_view>{};
  const std::string_view v = *bytes;
  auto done = [&]() -> Result { return std::optional<std::string_view>(buffer); };
  switch (type) {
    case pg_type::boolean:
      if (v.size() != 1) return std::unexpected(column_error(column, "invalid buffer size"));
      buffer = v[0] ? "true" : "false";
      return done();
    case pg_type::int2:
    case pg_type::int4:
    case pg_type::int8: {
      const std::size_t size = type == pg_type::int2 ? 2 : type == pg_type::int4 ? 4 : 8;
      if (v.size() != size)
        return std::unexpected(column_error(column, v.size() > size ? "invalid buffer size" : "failed to fill whole buffer"));
      const std::uint64_t raw = read_be(v);
      std::int64_t value = size == 2 ? std::int16_t(raw) : size == 4 ? std::int32_t(raw) : std::int64_t(raw);
      buffer = fmt::format("{}", value);
      return done();
    }
    case pg_type::float4:
    case pg_type::float8: {
      const std::size_t size = type == pg_type::float4 ? 4 : 8;
      if (v.size() != size)
        return std::unexpected(column_error(column, v.size() > size ? "invalid buffer size" : "failed to fill whole buffer"));
      double value;
      if (size == 4) {
        auto bits = static_cast<std::uint32_t>(read_be(v));
        float f;
        std::memcpy(&f, &bits, 4);
        value = f;
      } else {
        std::uint64_t bits = read_be(v);
        std::memcpy(&value, &bits, 8);
      }
      write_double(buffer, value);
      return done();
    }
    case pg_type::json:
      if (!valid_utf8(v)) return std::unexpected(column_error(column, "invalid UTF-8"));
      return std::optional<std::string_view>(v);
    case pg_type::numeric:
      if (auto written = write_numeric(buffer, v); !written) return std::unexpected(std::move(written.error()));
      return done();
    case pg_type::date: {
      if (auto ok = exact_length(v, 4); !ok) return std::unexpected(std::move(ok.error()));
      auto days = static_cast<std::int32_t>(read_be(v));
      if (days == std::numeric_limits<std::int32_t>::max()) buffer = "infinity";
      else if (days == std::numeric_limits<std::int32_t>::min()) buffer = "-infinity";
      else if (write_date(buffer, days)) buffer += " BC";
      return done();
    }
    case pg_type::time: {
      if (auto ok = exact_length(v, 8); !ok) return std::unexpected(std::move(ok.error()));
      auto micros = static_cast<std::int64_t>(read_be(v));
      if (micros < 0 || micros > 86'400'000'000)
        return std::unexpected(other(fmt::format("a time of {} microseconds", micros)));
      write_time(buffer, micros);
      return done();
    }
    case pg_type::timestamp:
    case pg_type::timestamptz: {
      if (auto ok = exact_length(v, 8); !ok) return std::unexpected(std::move(ok.error()));
      auto micros = static_cast<std::int64_t>(read_be(v));
      if (micros == std::numeric_limits<std::int64_t>::max()) {
        buffer = "infinity";
        return done();
      }
      if (micros == std::numeric_limits<std::int64_t>::min()) {
        buffer = "-infinity";
        return done();
      }
      constexpr std::int64_t day = 86'400'000'000;
      std::int64_t days = micros / day, rest = micros % day;
      if (rest < 0) {
        rest += day;
        --days;
      }
      bool bc = write_date(buffer, days);
      buffer += ' ';
      write_time(buffer, rest);
      if (type == pg_type::timestamptz) buffer += "+00";
      if (bc) buffer += " BC";
      return done();
    }
    case pg_type::uuid: {
      if (auto ok = exact_length(v, 16); !ok) return std::unexpected(std::move(ok.error()));
      static constexpr char hex[] = "0123456789abcdef";
      for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) buffer += '-';
        auto b = static_cast<unsigned char>(v[i]);
        buffer += hex[b >> 4];
        buffer += hex[b & 15];
      }
      return done();
    }
    case pg_type::text:
    case pg_type::varchar:
    case pg_type::bpchar:
    case pg_type::name:
    case pg_type::unknown:
    case pg_type::character:
      if (!valid_utf8(v)) return std::unexpected(column_error(column, "invalid UTF-8"));
      return std::optional<std::string_view>(v);
    default: break;
  }
  return std::unexpected(column_error(column, fmt::format("cannot convert the PostgreSQL type {} to text", type)));
}

}  // namespace vorel::sql
