#include "service_build/context_declaration.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace vorel::server::service_build {
namespace {

using ir::ScalarKind;

constexpr std::array<std::pair<std::string_view, ScalarKind>, 10> context_types = {{
    {"Boolean", ScalarKind::boolean},
    {"Byte", ScalarKind::int64},
    {"SByte", ScalarKind::int64},
    {"Int16", ScalarKind::int64},
    {"Int32", ScalarKind::int64},
    {"Int64", ScalarKind::int64},
    {"Decimal", ScalarKind::decimal},
    {"String", ScalarKind::string},
    {"Date", ScalarKind::date},
    {"Guid", ScalarKind::guid},
}};

}  // namespace

std::optional<ir::ScalarType> parse_context_value_type(std::string_view text) {
  if (text.starts_with("Edm.")) text.remove_prefix(4);
  for (const auto& [name, kind] : context_types) {
    if (name == text) return ir::ScalarType::of(kind);
  }
  return std::nullopt;
}

std::expected<ContextDeclaration, std::string> build_context_declaration(const config::ContextSection& context) {
  ContextDeclaration declaration;
  for (const auto& [name, value] : context.values) {
    std::optional<ir::ScalarType> type = parse_context_value_type(value.type);
    if (!type) {
      return std::unexpected(fmt::format(
          "context.values.{}.type: `{}` is not one of String, Int64, Decimal, Boolean, Guid, Date", name, value.type));
    }
    declaration.values.push_back(
        {.authorise = value.authorise, .type = std::move(*type), .name = name, .required = value.required});
  }
  declaration.user_source = context.user_source;
  return declaration;
}

}  // namespace vorel::server::service_build
