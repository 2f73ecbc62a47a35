#pragma once
// The request-context values a service declares, as request handling reads them.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/service_section.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::server::service_build {

struct ContextValueDeclaration {
  std::optional<config::AuthoriseSection> authorise;
  ir::ScalarType type;
  std::string name;
  bool required = false;
};

struct ContextDeclaration {
  std::vector<ContextValueDeclaration> values;  // in name order
  std::optional<config::UserSourceSection> user_source;
};

/// Returns the type a context value of type `text` carries (with or without "Edm."): every
/// integer width is Int64; none for a text that names no context type.
[[nodiscard]] std::optional<ir::ScalarType> parse_context_value_type(std::string_view text);

/// Declares every value of the `context` section; fails with "context.values.<name>.type: `<type>`
/// is not one of String, Int64, Decimal, Boolean, Guid, Date" for the first unknown type.
[[nodiscard]] std::expected<ContextDeclaration, std::string> build_context_declaration(const config::ContextSection& context);

}  // namespace vorel::server::service_build
