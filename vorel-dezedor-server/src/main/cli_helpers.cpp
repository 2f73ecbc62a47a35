#include "main/cli_helpers.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vorel::server {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns either `buffer` or a static text, never fails.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point at `text[at]` and advances `at`; a malformed sequence yields
// U+FFFD and one byte, which is not white space.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
  } else {
    ++at;
    return 0xFFFD;
  }
  if (at + extra >= text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms and surrogates are malformed: an overlong blank must not pass as one.
  const bool overlong = (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    ++at;
    return 0xFFFD;
  }
  at += extra + 1;
  return value;
}

bool is_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!is_white_space(next_code_point(text, at))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string service_error_text(ServiceError error) {
  return std::visit(
      Overloaded{
          [](const ServiceOsError& e) { return os_error_text(e.code); },
          [](const ServiceDriverArguments&) {
            return std::string("kernel drivers do not support launch arguments");
          },
          [](const ServiceInvalidValue& e) { return fmt::format("invalid {} value", e.name); },
          [](const ServiceNulInText& e) { return fmt::format("{} contains a nul byte", e.name); },
          [](const ServiceNulInListElement& e) {
            return fmt::format("{} contains a nul byte in element at {} index", e.name, e.index);
          },
      },
      error);
}

std::string unknown_database_message(std::span<const std::string> database_names_in_order,
                                     std::string_view name) {
  return fmt::format("databases.{}: not in the configuration (it has {})", name,
                     fmt::join(database_names_in_order, ", "));
}

std::string no_catalog_message(std::string_view kind, const backend::ProviderFacts& facts) {
  if (facts.fixed_catalog) {
    return fmt::format("`{}` has a fixed catalog ({}): there is nothing to scaffold", kind, *facts.fixed_catalog);
  }
  return fmt::format("`{}` cannot read its catalog", kind);
}

std::optional<std::string> non_blank_text(std::optional<std::string> text) {
  if (!text || is_blank(*text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace vorel::server
