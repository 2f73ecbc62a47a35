#include "main/cli_helpers.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include <vorel/platform/utf8_text.hpp>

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
  if (!text || platform::is_unicode_blank(*text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace vorel::server
