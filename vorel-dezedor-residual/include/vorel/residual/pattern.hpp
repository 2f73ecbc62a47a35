#pragma once
// LIKE over folded code points, and regular-expression matches through the run's pattern cache.
#include <cstdint>
#include <string_view>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/regex.hpp>

namespace vorel::residual {

class ResidualContext;

/// Matches a whole subject against a LIKE pattern under collation code 0, 1 or 2: `%` any run,
/// `_` one code point, a backslash takes the next code point literally.
[[nodiscard]] bool like_matches(std::uint8_t code, std::string_view subject, std::string_view pattern);
/// Returns "like without a collation".
[[nodiscard]] Error like_without_collation();
/// Returns the run's translation of a computed pattern.
[[nodiscard]] Result<TranslatedRegex> cached_regex(ResidualContext& ctx, const ir::SharedText& text,
                                                   ir::RegexSyntax flavour, ir::CaseMode mode);

}  // namespace vorel::residual
