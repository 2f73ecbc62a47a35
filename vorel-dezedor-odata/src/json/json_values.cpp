#include <vorel/odata/json_values.hpp>

#include <array>
#include <charconv>
#include <cmath>

#include <vorel/ir/calendar.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

constexpr char hex_lower[] = "0123456789abcdef";
constexpr char hex_upper[] = "0123456789ABCDEF";

constexpr std::array<bool, 256> json_escaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

constexpr std::array<bool, 256> tag_escaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x21; ++c) table[c] = true;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = true;
  for (unsigned char c : std::string_view("!\"%,\\~")) table[c] = true;
  return table;
}();

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Appends "." and the nanoseconds without their trailing zeros; nothing for zero.
void append_fraction(std::string& out, std::uint32_t nanoseconds) {
  if (nanoseconds == 0) return;
  char digits[9];
  for (int i = 8; i >= 0; --i) {
    digits[i] = char('0' + nanoseconds % 10);
    nanoseconds /= 10;
  }
  int length = 9;
  while (length > 0 && digits[length - 1] == '0') --length;
  out.push_back('.');
  out.append(digits, std::size_t(length));
}

}  // namespace

std::string_view metadata_level_name(MetadataLevel level) noexcept {
  switch (level) {
    case MetadataLevel::none: return "none";
    case MetadataLevel::full: return "full";
    case MetadataLevel::minimal: break;
  }
  return "minimal";
}

std::string json_content_type(bool ieee754_compatible, MetadataLevel level) {
  std::string type = "application/json;odata.metadata=";
  type.append(metadata_level_name(level));
  if (ieee754_compatible) type.append(";IEEE754Compatible=true");
  return type;
}

void write_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!json_escaped[byte]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(hex_lower[byte >> 4]);
        out.push_back(hex_lower[byte & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void write_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("\"NaN\"");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "\"INF\"" : "\"-INF\"");
    return;
  }
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  const std::string_view text(digits, std::size_t(end - digits));
  out.append(text);
  // A whole number keeps a fractional zero so that it still reads as a double.
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

namespace {

// Writes two digits at `at`.
char* put_two(char* at, unsigned value) {
  at[0] = char('0' + value / 10 % 10);
  at[1] = char('0' + value % 10);
  return at + 2;
}

// Writes HH:MM:SS and the fraction without trailing zeros; returns the end.
char* put_time(char* at, std::uint32_t seconds, std::uint32_t nanoseconds) {
  at = put_two(at, seconds / 3600);
  *at++ = ':';
  at = put_two(at, seconds / 60 % 60);
  *at++ = ':';
  at = put_two(at, seconds % 60);
  if (nanoseconds == 0) return at;
  *at++ = '.';
  char* first = at;
  for (int i = 8; i >= 0; --i) {
    first[i] = char('0' + nanoseconds % 10);
    nanoseconds /= 10;
  }
  at = first + 9;
  while (at[-1] == '0') --at;
  return at;
}

// Writes YYYY-MM-DD (a sign and at least four digits for the year); returns the end.
char* put_date(char* at, ir::Date date) {
  const ir::CivilDate civil = ir::civil_from_days(date.days);
  std::int64_t year = civil.year;
  if (year < 0) {
    *at++ = '-';
    year = -year;
  }
  if (year < 10000) {
    at[0] = char('0' + year / 1000);
    at[1] = char('0' + year / 100 % 10);
    at[2] = char('0' + year / 10 % 10);
    at[3] = char('0' + year % 10);
    at += 4;
  } else {
    at = std::to_chars(at, at + 20, year).ptr;
  }
  *at++ = '-';
  at = put_two(at, civil.month);
  *at++ = '-';
  return put_two(at, civil.day);
}

}  // namespace

void write_time_of_day(std::string& out, std::uint32_t seconds, std::uint32_t nanoseconds) {
  char text[24];
  out.append(text, put_time(text, seconds, nanoseconds % 1000000000u));
}

void write_date(std::string& out, ir::Date date) {
  char text[32];
  out.append(text, put_date(text, date));
}

void write_date_time_offset(std::string& out, const ir::DateTimeOffset& value) {
  // An offset with leftover seconds cannot be written as hh:mm; it counts as UTC.
  const std::int32_t offset = value.offset_seconds % 60 == 0 ? value.offset_seconds : 0;
  const std::int64_t local = std::int64_t(value.date.days) * 86400 + value.time.seconds + offset;
  const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  char text[64];
  char* at = put_date(text, ir::Date{std::int32_t(days)});
  *at++ = 'T';
  at = put_time(at, std::uint32_t(local - days * 86400), value.time.nanoseconds % 1000000000u);
  if (offset == 0) {
    *at++ = 'Z';
  } else {
    *at++ = offset < 0 ? '-' : '+';
    const std::uint32_t magnitude = std::uint32_t(offset < 0 ? -offset : offset);
    at = put_two(at, magnitude / 3600);
    *at++ = ':';
    at = put_two(at, magnitude / 60 % 60);
  }
  out.append(text, at);
}

void write_duration(std::string& out, const ir::Duration& value) {
  // The nanoseconds are always added: -1.5 s is held as -2 s + 500000000 ns.
  bool negative = value.seconds < 0;
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = value.nanoseconds;
  if (negative) {
    seconds = std::uint64_t(-(value.seconds + 1));
    if (nanoseconds == 0) {
      seconds += 1;
    } else {
      nanoseconds = 1000000000u - nanoseconds;
    }
  } else {
    seconds = std::uint64_t(value.seconds);
  }
  if (negative) out.push_back('-');
  out.push_back('P');
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t hours = seconds / 3600 % 24;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  if (days > 0) {
    append_integer(out, days);
    out.push_back('D');
  }
  if (hours != 0 || minutes != 0 || rest != 0 || nanoseconds != 0) {
    out.push_back('T');
    if (hours != 0) {
      append_integer(out, hours);
      out.push_back('H');
    }
    if (minutes != 0) {
      append_integer(out, minutes);
      out.push_back('M');
    }
    if (rest != 0 || nanoseconds != 0) {
      append_integer(out, rest);
      append_fraction(out, nanoseconds);
      out.push_back('S');
    }
  } else if (days == 0) {
    out.append("T0S");
  }
}

void write_guid_text(std::string& out, const ir::Guid& guid) {
  for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex_lower[guid.bytes[i] >> 4]);
    out.push_back(hex_lower[guid.bytes[i] & 0xF]);
  }
}

void append_base64url(std::string& out, std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
    out.push_back(alphabet[group >> 18]);
    out.push_back(alphabet[group >> 12 & 63]);
    out.push_back(alphabet[group >> 6 & 63]);
    out.push_back(alphabet[group & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out.push_back(alphabet[group >> 18]);
    out.push_back(alphabet[group >> 12 & 63]);
  } else if (left == 2) {
    const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out.push_back(alphabet[group >> 18]);
    out.push_back(alphabet[group >> 12 & 63]);
    out.push_back(alphabet[group >> 6 & 63]);
  }
}

void escape_tag_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!tag_escaped[byte]) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(hex_upper[byte >> 4]);
    out.push_back(hex_upper[byte & 0xF]);
  }
}

std::string control_name(const JsonWriteSettings& settings, std::string_view name) {
  std::string text = settings.short_prefix ? "@" : "@odata.";
  text.append(name);
  return text;
}

void write_count(std::string& out, const JsonWriteSettings& settings, std::uint64_t count) {
  out.append(settings.short_prefix ? "\"@count\":" : "\"@odata.count\":");
  if (settings.ieee754_compatible) out.push_back('"');
  append_integer(out, count);
  if (settings.ieee754_compatible) out.push_back('"');
}

void write_collection_head(std::string& out, const JsonWriteSettings& settings,
                           std::optional<std::string_view> context_url, std::optional<std::uint64_t> count) {
  out.push_back('{');
  if (context_url) {
    out.append(settings.short_prefix ? "\"@context\":" : "\"@odata.context\":");
    write_json_string(out, *context_url);
    out.push_back(',');
  }
  if (count) {
    write_count(out, settings, *count);
    out.push_back(',');
  }
  out.append("\"value\":[");
}

void write_page_links(std::string& out, const JsonWriteSettings& settings, std::optional<std::uint64_t> count,
                      const PageLink* link) {
  out.push_back(']');
  if (count) {
    out.push_back(',');
    write_count(out, settings, *count);
  }
  if (link != nullptr) {
    out.push_back(',');
    const bool next = link->kind == PageLink::Kind::next;
    if (settings.short_prefix) {
      out.append(next ? "\"@nextLink\":" : "\"@deltaLink\":");
    } else {
      out.append(next ? "\"@odata.nextLink\":" : "\"@odata.deltaLink\":");
    }
    write_json_string(out, link->url);
  }
  out.push_back('}');
}

std::vector<std::string_view> kept_link_options(const std::vector<std::string_view>& parameters) {
  std::vector<std::string_view> kept;
  for (const std::string_view parameter : parameters) {
    const std::string_view raw_name = parameter.substr(0, parameter.find('='));
    std::string name;
    if (auto decoded = percent_decode_strict(raw_name)) {
      name = std::move(*decoded);
    } else {
      name = std::string(raw_name);
    }
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    std::string_view bare = name;
    if (bare.starts_with('$')) bare.remove_prefix(1);
    if (bare == "top" || bare == "skip" || bare == "skiptoken") continue;
    kept.push_back(parameter);
  }
  return kept;
}

std::vector<std::string_view> raw_query_parameters(std::string_view query) {
  std::vector<std::string_view> parameters;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) parameters.push_back(piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

}  // namespace vorel::odata
