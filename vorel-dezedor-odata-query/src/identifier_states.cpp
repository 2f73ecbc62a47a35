#include "ident_classes.hpp"
#include "lexer_states.hpp"

namespace vorel::odata_query::lexing {
namespace {

struct Outcome {
  bool finished;
  Lexed token;
};

// After a dot, the next character decides: a start opens a segment; a quote, a second dot or
// a digit-like character commits to a prefixed literal; anything else ends the token at
// `fallback`. Returns the new segment's position in `token.end` when the token goes on.
[[nodiscard]] Outcome after_dot(const Source& source, std::size_t dot, Lexed fallback) {
  const std::size_t next = dot + 1;
  if (next >= source.size) {
    return {true, fallback};
  }
  if (source.bytes[next] == '\'') {
    return {true, lex_typed_body(source, next + 1)};
  }
  if (source.bytes[next] == '.') {
    return {true, lex_prefix_tail(source, next + 1)};
  }
  const CharClass found = ident_class_at(source, next);
  switch (found.ident) {
    case IdentClass::start:
      return {false, {next + found.width, TokenKind::qualified_name}};
    case IdentClass::continuation_only:
      return {true, lex_prefix_tail(source, next + found.width)};
    case IdentClass::none:
      break;
  }
  return {true, fallback};
}

}  // namespace

Lexed lex_identifier_tail(const Source& source, std::size_t end) {
  end = skip_ident_continuations(source, end);
  if (source.has(end, '\'')) {
    return lex_typed_body(source, end + 1);
  }
  if (!source.has(end, '.')) {
    return {end, TokenKind::name};
  }
  // The first dot is only looked past: with nothing after it the name ends before it.
  Outcome outcome = after_dot(source, end, {end, TokenKind::name});
  while (!outcome.finished) {
    end = skip_ident_continuations(source, outcome.token.end);
    if (source.has(end, '\'')) {
      return lex_typed_body(source, end + 1);
    }
    if (!source.has(end, '.')) {
      return {end, TokenKind::qualified_name};
    }
    // A later dot stays in the token even when nothing continues it: a.b. is one token.
    outcome = after_dot(source, end, {end + 1, TokenKind::qualified_name});
  }
  return outcome.token;
}

Lexed lex_prefix_tail(const Source& source, std::size_t end) {
  // Committed: the prefix either reaches a quote or all of it is one error.
  while (end < source.size) {
    const std::uint8_t byte = source.bytes[end];
    if (byte == '\'') {
      return lex_typed_body(source, end + 1);
    }
    if (byte == '.') {
      ++end;
      continue;
    }
    const CharClass found = ident_class_at(source, end);
    if (found.width == 0) {
      return error_at(source, end);
    }
    end += found.width;
  }
  return {end, TokenKind::unrecognized};
}

}  // namespace vorel::odata_query::lexing
