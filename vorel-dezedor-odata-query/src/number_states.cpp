#include "lexer_states.hpp"

// Numbers, dates and times of day: the tokens that begin with an ASCII digit or a sign. The
// token is the longest text that has one of their shapes (or a GUID's); values are not judged.
namespace vorel::odata_query::lexing {
namespace {

// Extends an integer part that ends at `pos` by a fraction and an exponent, each taken only
// when whole: a point needs a digit after it, an exponent marker a digit or a sign and a digit.
std::size_t number_end(const Source& source, std::size_t pos) {
  if (source.has(pos, '.') && digit_at(source, pos + 1)) {
    pos = skip_digits(source, pos + 2);
  }
  if (pos < source.size && (source.bytes[pos] | 0x20) == 'e') {
    std::size_t exponent = pos + 1;
    if (source.has(exponent, '+') || source.has(exponent, '-')) {
      ++exponent;
    }
    if (digit_at(source, exponent)) {
      pos = skip_digits(source, exponent + 1);
    }
  }
  return pos;
}

// True when "-", two digits, "-" and two digits follow a year that ends at `pos`.
bool month_and_day_follow(const Source& source, std::size_t pos) {
  return pos + 6 <= source.size && source.bytes[pos] == '-' && is_digit(source.bytes[pos + 1]) &&
         is_digit(source.bytes[pos + 2]) && source.bytes[pos + 3] == '-' &&
         is_digit(source.bytes[pos + 4]) && is_digit(source.bytes[pos + 5]);
}

// True when ":" and two digits stand at `pos`.
bool colon_and_two_digits(const Source& source, std::size_t pos) {
  return pos + 3 <= source.size && source.bytes[pos] == ':' && is_digit(source.bytes[pos + 1]) &&
         is_digit(source.bytes[pos + 2]);
}

// A time of day has no zone; its seconds may carry a fraction of any length.
Lexed time_of_day(const Source& source, std::size_t minutes_end) {
  std::size_t end = minutes_end;
  if (colon_and_two_digits(source, end)) {
    end += 3;
    if (source.has(end, '.') && digit_at(source, end + 1)) {
      end = skip_digits(source, end + 2);
    }
  }
  return {end, TokenKind::time_of_day};
}

}  // namespace

Lexed lex_digit_led(const Source& source, std::size_t start) {
  const std::size_t integer_end = skip_digits(source, start + 1);
  const std::size_t digits = integer_end - start;
  if (digits >= 4 && month_and_day_follow(source, integer_end)) {
    return lex_date_or_date_time(source, integer_end + 6);
  }
  if (digits == 2 && colon_and_two_digits(source, integer_end)) {
    return time_of_day(source, integer_end + 3);
  }
  const std::size_t end = number_end(source, integer_end);
  // Digits and exponent markers are hex digits too; where both shapes cover the same bytes
  // (1234567e-1234) the GUID wins.
  if (digits <= 8) {
    const std::size_t guid = guid_end(source, start);
    if (guid >= end) {
      return {guid, TokenKind::guid};
    }
  }
  return {end, TokenKind::number};
}

Lexed lex_signed_number(const Source& source, std::size_t start) {
  // A sign never begins a time of day or a GUID, and only a minus begins a date.
  const std::size_t integer_end = skip_digits(source, start + 2);
  if (source.bytes[start] == '-' && integer_end - start > 4 && month_and_day_follow(source, integer_end)) {
    return lex_date_or_date_time(source, integer_end + 6);
  }
  return {number_end(source, integer_end), TokenKind::number};
}

}  // namespace vorel::odata_query::lexing
