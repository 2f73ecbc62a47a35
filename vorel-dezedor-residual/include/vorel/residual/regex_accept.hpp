#pragma once
#include <string_view>

#include <vorel/ir/expr.hpp>

namespace vorel::residual {

/// Returns whether a pattern lies within the executor's regular-expression subset: true when it
/// translates and compiles, false for any refusal or syntax error.
[[nodiscard]] bool regex_translates(std::string_view pattern, ir::RegexSyntax syntax, ir::CaseMode case_mode);

}  // namespace vorel::residual
