#pragma once
#include <cstddef>
#include <string_view>

#include <vorel/odata_query/token.hpp>

namespace vorel::odata_query {

/// The state of one lexing pass over decoded query text; the text must outlive it.
struct QueryLexer {
  explicit QueryLexer(std::string_view text) : text(text) {}

  std::string_view text;
  std::size_t token_start = 0;
  std::size_t token_end = 0;  // where the next call reads from
  TokenKind kind = TokenKind::unrecognized;
  bool at_end = false;  // the last call found nothing but spaces and tabs before the end
};

/// Reads the token that follows `lexer.token_end`, skipping spaces and tabs first, and sets
/// token_start, token_end and kind; at the end of the text sets at_end and both offsets to the
/// text's length instead. Never fails and never allocates.
void lex_query(QueryLexer& lexer);

}  // namespace vorel::odata_query
