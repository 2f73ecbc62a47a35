#pragma once
#include <cstdint>

namespace vorel::odata_query {

/// Kinds of query-text tokens. The codes are fixed: the literal kinds are the run 16 to 23.
enum class TokenKind : std::uint8_t {
  left_paren = 0,         // (
  right_paren = 1,        // )
  comma = 2,              // ,
  colon = 3,              // :
  slash = 4,              // /
  left_bracket = 5,       // [
  right_bracket = 6,      // ]
  left_brace = 7,         // {
  right_brace = 8,        // }
  equals = 9,             // =
  semicolon = 10,         // ;
  minus = 11,             // - that begins no number, date or -INF
  name = 12,              // Name, and keywords such as and, eq, true, INF
  qualified_name = 13,    // Ns.Type, Ns.Fn, and a dotted name ending in a dot (a.b.)
  dollar_name = 14,       // $it, $count: "$" and ASCII letters
  at_name = 15,           // @p1, @Ns.Term#Qualifier
  number = 16,            // -1.5e+3
  negative_infinity = 17, // -INF
  date = 18,              // 2024-01-31
  date_time_offset = 19,  // 2024-01-31T12:00:00Z
  time_of_day = 20,       // 12:00:00.5
  guid = 21,              // 01234567-89ab-cdef-0123-456789abcdef, and looser shapes the parser judges
  string = 22,            // 'it''s'
  prefixed_literal = 23,  // duration'P1D', Ns.Color'Red'
  json_string = 24,       // "a\"b"
  unrecognized = 25,      // text that begins no token, or a token that cannot be completed
};

/// One token: the byte span [start, end) of the decoded query text, and its kind.
struct Token {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  TokenKind kind = TokenKind::unrecognized;

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace vorel::odata_query
