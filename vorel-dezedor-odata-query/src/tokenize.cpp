#include <vorel/odata_query/tokenize.hpp>

#include <vorel/odata_query/query_lexer.hpp>

namespace vorel::odata_query {

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  // Query text averages well under eight bytes a token, so this saves most regrowth for a
  // reservation of three times the text's size.
  tokens.reserve(text.size() / 8 + 8);
  QueryLexer lexer(text);
  for (;;) {
    lex_query(lexer);
    if (lexer.at_end) {
      return tokens;
    }
    tokens.push_back({lexer.token_start, lexer.token_end, lexer.kind});
  }
}

}  // namespace vorel::odata_query
