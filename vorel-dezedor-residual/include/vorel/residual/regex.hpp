#pragma once
// Regular expressions of three source flavours, translated into a non-backtracking engine's
// syntax with their meaning kept, or refused with a message that names the construct.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/error.hpp>

namespace re2 {
class RE2;
}

namespace vorel::residual {

/// Which final line terminators a final `$` also matches before.
enum class EndAnchor : std::uint8_t { none, java, pcre };

/// A translated, compiled pattern; copies share the compiled form.
struct TranslatedRegex {
  std::shared_ptr<const re2::RE2> regex;
  std::string text;  // the engine's pattern
  EndAnchor end_anchor = EndAnchor::none;
  bool lowercase_input = false;  // the subject is lowercased before matching (case mode ci)
};

/// The engine's limits: compiled program, lazy matching cache and group nesting.
inline constexpr std::int64_t regex_program_limit = 10 * 1024 * 1024;
inline constexpr std::int64_t regex_cache_limit = 2 * 1024 * 1024;
inline constexpr int regex_nesting_limit = 250;

/// Returns "EcmaScript", "Java" or "Pcre".
[[nodiscard]] std::string_view flavour_name(ir::RegexSyntax flavour) noexcept;

/// Translates a pattern into the engine's syntax without compiling it, with the end anchor
/// and input lowercasing the match needs. Fails with "regex pattern does not compile as
/// {flavour}: {detail}" or "regex construct outside the residual executor's {flavour} subset:
/// {construct}".
[[nodiscard]] Result<TranslatedRegex> translate_regex_text(std::string_view pattern, ir::RegexSyntax flavour,
                                                           ir::CaseMode mode);
/// Translates and compiles a pattern; an engine refusal is an evaluation error with the engine's
/// message, a program beyond its size limit the unsupported "pattern too large".
[[nodiscard]] Result<TranslatedRegex> translate_regex(std::string_view pattern, ir::RegexSyntax flavour,
                                                      ir::CaseMode mode);
/// Searches the subject anywhere for the pattern.
[[nodiscard]] bool regex_matches(const TranslatedRegex& regex, std::string_view subject);

}  // namespace vorel::residual
