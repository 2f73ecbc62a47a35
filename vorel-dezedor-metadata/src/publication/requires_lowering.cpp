#include <vorel/metadata/requires_lowering.hpp>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

RequiresLowering unrestricted() { return RequiresLowering{RequiresLowering::Kind::unrestricted, std::nullopt}; }
RequiresLowering unsupported() { return RequiresLowering{RequiresLowering::Kind::unsupported, std::nullopt}; }
RequiresLowering deny_everyone() {
  return RequiresLowering{RequiresLowering::Kind::requirement, catalog::AccessExpr::deny_everyone()};
}

/// The text without the `${ }` wrapping: "${ true }" reads as "true".
std::string_view unwrapped_core(std::string_view text) {
  std::string_view core = platform::trim_unicode_space(text);
  while (core.starts_with("${")) core.remove_prefix(2);
  while (core.ends_with('}')) core.remove_suffix(1);
  return platform::trim_unicode_space(core);
}

std::string_view trim_expression_space(std::string_view text) {
  constexpr std::string_view space = " \t\n\f\r";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool is_quoted_literal(std::string_view text) {
  if (text.size() < 2) return false;
  const char quote = text.front();
  if ((quote != '\'' && quote != '"') || text.back() != quote) return false;
  const auto inner = text.substr(1, text.size() - 2);
  return inner.find(quote) == std::string_view::npos && inner.find('\\') == std::string_view::npos;
}

}  // namespace

RequiresLowering lower_requires(std::string_view text, std::span<const std::string> /*context_values*/) {
  if (!platform::is_valid_utf8(text)) return unsupported();
  const std::string core = platform::ascii_lower(unwrapped_core(text));
  if (core == "false") return deny_everyone();
  if (core == "true") return unrestricted();

  // Until the `requires` language has its parser, only a single literal is read: it is constant,
  // and a constant decides alone. Anything that reads the request is unsupported, which denies
  // it, rather than guessed into an allowance.
  const std::string_view expression = trim_expression_space(text);
  if (expression == "null") return deny_everyone();
  if (platform::Json::number_from_text(expression) || is_quoted_literal(expression)) return unrestricted();
  return unsupported();
}

}  // namespace vorel::metadata
