#pragma once
#include <array>
#include <ostream>
#include <string_view>

#include <vorel/odata_query/token.hpp>

// Readable test failures: kinds by name.
namespace vorel::odata_query {

inline std::string_view kind_name(TokenKind kind) {
  static constexpr std::array<std::string_view, 26> names = {
      "left_paren", "right_paren",  "comma",  "colon",          "slash",  "left_bracket",
      "right_bracket", "left_brace", "right_brace", "equals",   "semicolon", "minus",
      "name",       "qualified_name", "dollar_name", "at_name", "number", "negative_infinity",
      "date",       "date_time_offset", "time_of_day", "guid",  "string", "prefixed_literal",
      "json_string", "unrecognized"};
  const auto code = static_cast<std::size_t>(kind);
  return code < names.size() ? names[code] : "?";
}

inline void PrintTo(TokenKind kind, std::ostream* out) { *out << kind_name(kind); }

inline void PrintTo(const Token& token, std::ostream* out) {
  *out << kind_name(token.kind) << " [" << token.start << ", " << token.end << ")";
}

}  // namespace vorel::odata_query
