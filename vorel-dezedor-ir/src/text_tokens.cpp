#include "text_tokens.hpp"

namespace vorel::ir::text {
namespace {

bool is_space(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_delimiter(char c) noexcept {
  return is_space(c) || c == '$' || c == '%' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '\'' || c == '"';
}
bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class Scanner {
 public:
  explicit Scanner(std::string_view input) : input_(input) {}

  std::expected<std::vector<Token>, TextError> run() {
    std::vector<Token> tokens;
    while (true) {
      while (pos_ < input_.size() && is_space(input_[pos_])) ++pos_;
      if (pos_ == input_.size()) return tokens;
      auto token = next();
      if (!token) return std::unexpected(std::move(token.error()));
      tokens.push_back(std::move(*token));
    }
  }

 private:
  // Reads the quoted run opening at pos_; a doubled quote stands for one.
  [[nodiscard]] std::expected<std::string, TextError> quoted(char quote) {
    const std::size_t open = pos_++;
    std::string out;
    while (pos_ < input_.size()) {
      const char c = input_[pos_++];
      if (c != quote) {
        out.push_back(c);
      } else if (pos_ < input_.size() && input_[pos_] == quote) {
        out.push_back(quote);
        ++pos_;
      } else {
        return out;
      }
    }
    return std::unexpected(TextError{"unterminated quoted text", open});
  }

  std::expected<std::string, TextError> name() {
    if (pos_ < input_.size() && input_[pos_] == '"') return quoted('"');
    const std::size_t start = pos_;
    while (pos_ < input_.size() && is_name_char(input_[pos_])) ++pos_;
    if (pos_ == start) return std::unexpected(TextError{"expected a name", start});
    return std::string(input_.substr(start, pos_ - start));
  }

  std::expected<Token, TextError> next() {
    Token token;
    token.start = pos_;
    const char c = input_[pos_];
    auto single = [&](Token::Kind kind) {
      token.kind = kind;
      token.end = ++pos_;
      return token;
    };
    switch (c) {
      case '(': return single(Token::Kind::open_paren);
      case ')': return single(Token::Kind::close_paren);
      case '[': return single(Token::Kind::open_bracket);
      case ']': return single(Token::Kind::close_bracket);
      case '{': return single(Token::Kind::open_brace);
      case '}': return single(Token::Kind::close_brace);
      case '\'':
      case '"': {
        auto body = quoted(c);
        if (!body) return std::unexpected(std::move(body.error()));
        token.kind = c == '\'' ? Token::Kind::quoted : Token::Kind::quoted_name;
        token.text = std::move(*body);
        token.end = pos_;
        return token;
      }
      case '$':
      case '%': return reference(std::move(token), c);
      default: break;
    }
    while (pos_ < input_.size() && !is_delimiter(input_[pos_])) ++pos_;
    token.kind = Token::Kind::word;
    token.text = std::string(input_.substr(token.start, pos_ - token.start));
    if (pos_ < input_.size() && input_[pos_] == '\'') {
      auto body = quoted('\'');
      if (!body) return std::unexpected(std::move(body.error()));
      token.kind = Token::Kind::prefixed;
      token.prefix = std::move(token.text);
      token.text = std::move(*body);
    }
    token.end = pos_;
    return token;
  }

  std::expected<Token, TextError> reference(Token token, char sigil) {
    token.kind = Token::Kind::reference;
    ++pos_;
    const bool bare = pos_ < input_.size() && input_[pos_] != '"';
    auto first = name();
    if (!first) return std::unexpected(std::move(first.error()));
    if (sigil == '%') {
      token.var = std::move(*first);
    } else if (!(bare && *first == "it")) {
      token.segments.push_back(std::move(*first));
    }
    while (pos_ < input_.size() && input_[pos_] == '/') {
      ++pos_;
      auto segment = name();
      if (!segment) return std::unexpected(std::move(segment.error()));
      token.segments.push_back(std::move(*segment));
    }
    token.end = pos_;
    return token;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<std::vector<Token>, TextError> tokenize(std::string_view input) { return Scanner(input).run(); }

bool is_identifier(std::string_view name) noexcept {
  if (name.empty()) return false;
  const char first = name.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  for (const char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

}  // namespace vorel::ir::text
