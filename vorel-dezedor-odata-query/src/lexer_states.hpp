#pragma once
#include <cstddef>

#include "source_text.hpp"

// The routines that finish a token once lex_query has seen how it begins. Each returns the
// finished token, whose start lex_query keeps; none reads past the text.
namespace vorel::odata_query::lexing {

/// Finishes a name, a dotted name or a prefixed literal; `end` lies past the first character.
Lexed lex_identifier_tail(const Source& source, std::size_t end);

/// Finishes a prefix that only a quote can complete; `end` lies past the character that made it so.
Lexed lex_prefix_tail(const Source& source, std::size_t end);

/// Finishes a prefixed literal's body; `end` lies past its opening quote.
Lexed lex_typed_body(const Source& source, std::size_t end);

/// Finishes a single-quoted string that opens at `start`.
Lexed lex_string(const Source& source, std::size_t start);

/// Finishes a double-quoted JSON string that opens at `start`.
Lexed lex_json_string(const Source& source, std::size_t start);

/// Finishes a token that begins with an ASCII digit.
Lexed lex_digit_led(const Source& source, std::size_t start);

/// Finishes a token that begins with "+" or "-" and a digit.
Lexed lex_signed_number(const Source& source, std::size_t start);

/// Finishes a date whose day ends at `date_end`, or the date-time-offset that follows it.
Lexed lex_date_or_date_time(const Source& source, std::size_t date_end);

/// Returns the end of the GUID that begins at `start`, or 0 when none does.
std::size_t guid_end(const Source& source, std::size_t start);

}  // namespace vorel::odata_query::lexing
