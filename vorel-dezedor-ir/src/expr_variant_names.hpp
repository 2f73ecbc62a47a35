#pragma once
// Names of the small expression enums as the canonical form and the fingerprints write them.
#include <cstddef>
#include <string_view>

#include <vorel/ir/expr.hpp>

namespace vorel::ir::detail {

inline std::string_view regex_name(RegexSyntax syntax) {
  static constexpr std::string_view names[] = {"EcmaScript", "Java", "Pcre"};
  return names[std::size_t(syntax)];
}

inline std::string_view case_name(CaseMode mode) {
  static constexpr std::string_view names[] = {"Sensitive", "AsciiInsensitive", "Insensitive"};
  return names[std::size_t(mode)];
}

inline std::string_view width_name(IntWidth width) {
  static constexpr std::string_view names[] = {"Byte", "SByte", "Int16", "Int32"};
  return names[std::size_t(width)];
}

}  // namespace vorel::ir::detail
