#include <vorel/odata_query/tokenize.hpp>

#include <vorel/odata_query/query_lexer.hpp>

namespace vorel::odata_query {

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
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
