#include "log_format.hpp"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::platform {

namespace {

using Buffer = fmt::memory_buffer;

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "ERROR";
    case LogLevel::warn: return "WARN";
    case LogLevel::info: return "INFO";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::trace: return "TRACE";
  }
  return "TRACE";
}

void append(Buffer& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

void append_timestamp(Buffer& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                 clock.seconds().count(), clock.subseconds().count());
}

// Copies `text`, escaping what would break a JSON string or a console line; malformed UTF-8
// becomes U+FFFD so that the line stays valid UTF-8. Quotes and backslashes are escaped only in
// `json_string` mode.
void append_escaped(Buffer& out, std::string_view text, bool json_string) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      const std::size_t start = pos;
      if (decode_utf8(text, pos)) {
        append(out, text.substr(start, pos - start));
      } else {
        append(out, replacement_character);
      }
      continue;
    }
    ++pos;
    switch (byte) {
      case '"': append(out, json_string ? "\\\"" : "\""); continue;
      case '\\': append(out, json_string ? "\\\\" : "\\"); continue;
      case '\n': append(out, "\\n"); continue;
      case '\r': append(out, "\\r"); continue;
      case '\t': append(out, "\\t"); continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
}

void append_json_string(Buffer& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text, true);
  out.push_back('"');
}

// Shortest text that reads back as the same double, with ".0" on whole numbers so a reader
// still sees a floating-point value.
void append_finite_double(Buffer& out, double value) {
  const auto start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  const std::string_view written(out.data() + start, out.size() - start);
  if (written.find_first_of(".e") == std::string_view::npos) {
    append(out, ".0");
  }
}

std::string_view non_finite_name(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  return value > 0 ? "inf" : "-inf";
}

// Strings stay bare in the text line unless a reader could not tell where they end.
bool needs_quotes(std::string_view text) {
  if (text.empty()) {
    return true;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

struct JsonValueWriter {
  Buffer& out;
  void operator()(const std::string& text) const { append_json_string(out, text); }
  void operator()(std::int64_t number) const { fmt::format_to(std::back_inserter(out), "{}", number); }
  void operator()(std::uint64_t number) const { fmt::format_to(std::back_inserter(out), "{}", number); }
  void operator()(double number) const {
    if (std::isfinite(number)) {
      append_finite_double(out, number);
    } else {
      append_json_string(out, non_finite_name(number));
    }
  }
  void operator()(bool flag) const { append(out, flag ? "true" : "false"); }
  void operator()(const DebugText& debug) const { append_json_string(out, debug.text); }
};

struct TextValueWriter {
  Buffer& out;
  void operator()(const std::string& text) const {
    if (needs_quotes(text)) {
      append_json_string(out, text);
    } else {
      append_escaped(out, text, false);
    }
  }
  void operator()(std::int64_t number) const { fmt::format_to(std::back_inserter(out), "{}", number); }
  void operator()(std::uint64_t number) const { fmt::format_to(std::back_inserter(out), "{}", number); }
  void operator()(double number) const {
    if (std::isfinite(number)) {
      append_finite_double(out, number);
    } else {
      append(out, non_finite_name(number));
    }
  }
  void operator()(bool flag) const { append(out, flag ? "true" : "false"); }
  void operator()(const DebugText& debug) const { append_escaped(out, debug.text, false); }
};

void append_json_line(Buffer& out, std::chrono::system_clock::time_point time,
                      std::string_view target, LogLevel level, std::string_view message,
                      std::span<const LogField> fields) {
  append(out, "{\"timestamp\":\"");
  append_timestamp(out, time);
  append(out, "\",\"level\":\"");
  append(out, level_name(level));
  append(out, "\",\"message\":");
  append_json_string(out, message);
  for (const auto& field : fields) {
    out.push_back(',');
    append_json_string(out, field.name);
    out.push_back(':');
    std::visit(JsonValueWriter{out}, field.value);
  }
  append(out, ",\"target\":");
  append_json_string(out, target);
  append(out, "}\n");
}

void append_text_line(Buffer& out, std::chrono::system_clock::time_point time,
                      std::string_view target, LogLevel level, std::string_view message,
                      std::span<const LogField> fields) {
  append_timestamp(out, time);
  fmt::format_to(std::back_inserter(out), " {:>5} ", level_name(level));
  append_escaped(out, target, false);
  out.push_back(':');
  if (!message.empty()) {
    out.push_back(' ');
    append_escaped(out, message, false);
  }
  for (const auto& field : fields) {
    out.push_back(' ');
    append_escaped(out, field.name, false);
    out.push_back('=');
    std::visit(TextValueWriter{out}, field.value);
  }
  out.push_back('\n');
}

}  // namespace

std::string format_log_line(LogFormat format, std::chrono::system_clock::time_point time,
                            std::string_view target, LogLevel level, std::string_view message,
                            std::span<const LogField> fields) {
  Buffer out;
  if (format == LogFormat::json) {
    append_json_line(out, time, target, level, message, fields);
  } else {
    append_text_line(out, time, target, level, message, fields);
  }
  return fmt::to_string(out);
}

}  // namespace vorel::platform
