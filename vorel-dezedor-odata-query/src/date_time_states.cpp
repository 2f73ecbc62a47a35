#include "lexer_states.hpp"

// A date followed by "T" or "t" may go on to a date-time-offset: hours and minutes, optional
// seconds with an optional fraction, and a zone that is required. Until a fraction digit is read
// a failure gives the date back; after one, the whole text read is one error.
namespace vorel::odata_query::lexing {
namespace {

bool two_digits(const Source& source, std::size_t pos) {
  return is_digit(source.bytes[pos]) && is_digit(source.bytes[pos + 1]);
}

// Returns the end of the zone that begins at `pos`, or 0 when none does.
std::size_t zone_end(const Source& source, std::size_t pos) {
  if (pos >= source.size) {
    return 0;
  }
  const std::uint8_t byte = source.bytes[pos];
  if ((byte | 0x20) == 'z') {
    return pos + 1;
  }
  if ((byte == '+' || byte == '-') && pos + 6 <= source.size && two_digits(source, pos + 1) &&
      source.bytes[pos + 3] == ':' && two_digits(source, pos + 4)) {
    return pos + 6;
  }
  return 0;
}

}  // namespace

Lexed lex_date_or_date_time(const Source& source, std::size_t date_end) {
  const Lexed date{date_end, TokenKind::date};
  const std::size_t separator = date_end;
  if (separator >= source.size || (source.bytes[separator] | 0x20) != 't') {
    return date;
  }
  if (separator + 6 > source.size || !two_digits(source, separator + 1) ||
      source.bytes[separator + 3] != ':' || !two_digits(source, separator + 4)) {
    return date;
  }
  std::size_t pos = separator + 6;
  if (pos + 3 <= source.size && source.bytes[pos] == ':' && two_digits(source, pos + 1)) {
    pos += 3;
    if (source.has(pos, '.') && digit_at(source, pos + 1)) {
      pos = skip_digits(source, pos + 2);
      const std::size_t zone = zone_end(source, pos);
      return zone != 0 ? Lexed{zone, TokenKind::date_time_offset} : Lexed{pos, TokenKind::unrecognized};
    }
  }
  const std::size_t zone = zone_end(source, pos);
  return zone != 0 ? Lexed{zone, TokenKind::date_time_offset} : date;
}

}  // namespace vorel::odata_query::lexing
