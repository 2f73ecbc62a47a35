// Primary expressions: keywords, paths, $it/$this/$root, aliases, parentheses, arrays, objects.
#include <fmt/format.h>

#include <vorel/odata_query/percent.hpp>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

std::optional<ir::VarId> innermost_scope_variable(const QueryParser& p) {
  if (p.scopes.empty()) return std::nullopt;
  return p.scopes.back();
}

std::optional<ir::VarId> find_lambda_variable(const QueryParser& p, std::string_view name) {
  for (auto it = p.lambda_variables.rbegin(); it != p.lambda_variables.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

[[nodiscard]] Result<ir::ExprId> parse_parenthesized(QueryParser& p) {
  VOREL_TRY_CHECK(p.enter());
  p.advance();
  VOREL_TRY_ASSIGN(const ir::ExprId inner, parse_expression(p));
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  p.leave();
  return inner;
}

[[nodiscard]] Result<ir::ExprId> parse_object(QueryParser& p) {
  const std::size_t first = p.cursor;
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_brace, "`{`"));
  if (p.is(TokenKind::right_brace)) {
    p.advance();
  } else {
    while (true) {
      VOREL_TRY_ASSIGN(const Token* name, p.expect(TokenKind::json_string, "a quoted member name"));
      VOREL_TRY_CHECK(parse_json_string(p, *name));
      VOREL_TRY_CHECK(p.expect(TokenKind::colon, "`:`"));
      VOREL_TRY_CHECK(parse_array_item(p));
      if (p.is(TokenKind::comma)) {
        p.advance();
        continue;
      }
      VOREL_TRY_CHECK(p.expect(TokenKind::right_brace, "`,` or `}`"));
      break;
    }
  }
  p.leave();
  p.defer("an object literal", p.span_from(first));
  return p.add_null(p.span_from(first));
}

[[nodiscard]] Result<ir::ExprId> parse_alias_value(QueryParser& p, std::string_view name, std::string_view value,
                                     RawRange reference) {
  if (std::find(p.alias_stack.begin(), p.alias_stack.end(), name) != p.alias_stack.end()) {
    return std::unexpected(p.syntax(fmt::format("parameter alias `@{}` refers to itself", name), reference));
  }
  auto inner = [&]() -> Result<ir::ExprId> {
    VOREL_TRY_ASSIGN(auto decoded, percent_decode_option(value));
    // Variables of the outer text are not visible inside the value.
    auto saved_text = std::move(p.text);
    auto saved_offsets = std::move(p.raw_offsets);
    auto saved_tokens = std::move(p.tokens);
    const std::size_t saved_cursor = p.cursor;
    auto saved_lambdas = std::move(p.lambda_variables);
    auto saved_scopes = std::move(p.scopes);
    const auto saved_fixed = p.fixed_span;
    p.lambda_variables.clear();
    p.scopes.clear();
    p.load(std::move(decoded.text), std::move(decoded.raw_offsets));
    if (!p.fixed_span) p.fixed_span = reference;
    p.alias_stack.emplace_back(name);
    auto parsed = [&]() -> Result<ir::ExprId> {
      VOREL_TRY_CHECK(p.enter());
      VOREL_TRY_ASSIGN(const ir::ExprId root, parse_expression(p));
      VOREL_TRY_CHECK(p.expect_end());
      p.leave();
      return root;
    }();
    p.alias_stack.pop_back();
    p.text = std::move(saved_text);
    p.raw_offsets = std::move(saved_offsets);
    p.tokens = std::move(saved_tokens);
    p.cursor = saved_cursor;
    p.lambda_variables = std::move(saved_lambdas);
    p.scopes = std::move(saved_scopes);
    p.fixed_span = saved_fixed;
    return parsed;
  }();
  if (inner) return inner;
  QueryParseError failure = std::move(inner.error());
  if (!failure.names_alias) {
    failure.message = fmt::format("in the value of `@{}` (at byte {}): {}", name, failure.start, failure.message);
    failure.names_alias = true;
  }
  failure.start = reference.start;
  failure.end = reference.end;
  return std::unexpected(std::move(failure));
}

[[nodiscard]] Result<ir::ExprId> parse_identifier(QueryParser& p) {
  const std::size_t index = p.cursor;
  const Token& token = *p.peek();
  const std::string_view word = p.text_of(token);
  const RawRange span = p.token_span(token);
  if (equals_ignoring_ascii_case(word, "true") || equals_ignoring_ascii_case(word, "false")) {
    p.advance();
    return p.add_node(ir::LiteralExpr{ir::Value::boolean(equals_ignoring_ascii_case(word, "true"))}, span);
  }
  if (word == "INF" || word == "NaN") {
    p.advance();
    const double value = word == "INF" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return p.add_node(ir::LiteralExpr{ir::Value::double_(value)}, span);
  }
  if (word == "null") {
    p.advance();
    return p.add_null(span);
  }
  if (p.is(TokenKind::left_paren, 1) && p.peek(1)->start == token.end) {
    p.advance();
    return parse_call(p, ascii_lower(word), index);
  }
  p.advance();
  PathSoFar path{.first_token = index};
  if (auto variable = find_lambda_variable(p, word)) {
    path.variable = variable;
  } else {
    path.variable = innermost_scope_variable(p);
    path.members.emplace_back(word);
  }
  return parse_path_segment(p, std::move(path));
}

[[nodiscard]] Result<ir::ExprId> parse_dollar_word(QueryParser& p) {
  const std::size_t index = p.cursor;
  const std::string_view word = p.text_of(*p.peek());
  if (word == "$it") {
    p.advance();
    return parse_path_segment(p, PathSoFar{.first_token = index});
  }
  if (word == "$this") {
    p.advance();
    return parse_path_segment(p, PathSoFar{.variable = innermost_scope_variable(p), .first_token = index});
  }
  if (word == "$root") {
    const RawRange span = p.token_span(p.advance());
    if (!p.is(TokenKind::slash)) return std::unexpected(p.expected("`/` after `$root`"));
    p.defer("`$root`", span);
    return parse_path_segment(p, PathSoFar{.first_token = index, .has_ir_form = false});
  }
  return std::unexpected(p.expected("an expression"));
}

[[nodiscard]] Result<ir::ExprId> parse_at_word(QueryParser& p) {
  const std::size_t index = p.cursor;
  const Token& token = *p.peek();
  const std::string_view written = p.text_of(token);
  const std::string_view name = written.substr(1);
  const RawRange span = p.token_span(token);
  const auto alias = p.limits.aliases.find(name);
  const bool annotation = name.find_first_of("#.") != std::string_view::npos;
  if (annotation || (alias == p.limits.aliases.end() && p.is(TokenKind::slash, 1))) {
    p.advance();
    p.defer("an annotation path", span);
    return parse_path_segment(p, PathSoFar{.first_token = index, .has_ir_form = false});
  }
  if (alias != p.limits.aliases.end()) {
    p.advance();
    return parse_alias_value(p, name, alias->second, span);
  }
  return std::unexpected(
      p.error(QueryParseErrorKind::unbound_alias, fmt::format("parameter alias `{}` has no value", written), span));
}

[[nodiscard]] Result<ir::ExprId> parse_qualified(QueryParser& p) {
  const std::size_t index = p.cursor;
  const Token& token = p.advance();
  const std::string_view name = p.text_of(token);
  if (p.is(TokenKind::left_paren) && p.touches_previous()) return parse_qualified_call(p, name, index);
  if (p.is(TokenKind::slash)) {
    p.defer("a type-cast path segment", p.token_span(token));
    return parse_path_segment(p, PathSoFar{.first_token = index, .has_ir_form = false});
  }
  const RawRange at = p.token_span(token);
  return std::unexpected(p.syntax("expected `(` or `/` after a qualified name", {at.end, at.end}));
}

std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= std::uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') value |= std::uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= std::uint32_t(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

}  // namespace

Result<std::string> parse_json_string(QueryParser& p, const Token& token) {
  const std::string_view body = std::string_view(p.text).substr(token.start + 1, token.end - token.start - 2);
  std::string out;
  out.reserve(body.size());
  auto fail = [&](std::size_t at, std::size_t length, std::string message) {
    const std::uint64_t decoded = token.start + 1 + at;
    return std::unexpected(p.syntax(std::move(message), p.text_span(decoded, decoded + length)));
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out.push_back(body[i]);
      continue;
    }
    const char escaped = i + 1 < body.size() ? body[i + 1] : '\0';
    switch (escaped) {
      case '"': case '/': case '\\': out.push_back(escaped); ++i; continue;
      case 'b': out.push_back('\b'); ++i; continue;
      case 'f': out.push_back('\f'); ++i; continue;
      case 'n': out.push_back('\n'); ++i; continue;
      case 'r': out.push_back('\r'); ++i; continue;
      case 't': out.push_back('\t'); ++i; continue;
      case 'u': break;
      default: return fail(i, 2, "invalid escape sequence");
    }
    const auto unit = hex4(body, i + 2);
    if (!unit) return fail(i, 2, "expected four hex digits after `\\u`");
    std::uint32_t code = *unit;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail(i, 6, "invalid \\u escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      const bool paired = i + 7 < body.size() && body[i + 6] == '\\' && body[i + 7] == 'u';
      const auto low = paired ? hex4(body, i + 8) : std::nullopt;
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail(i, 6, "unpaired surrogate escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
      i += 6;
    }
    append_utf8(out, code);
    i += 5;
  }
  return out;
}

Result<ir::ExprId> parse_array_item(QueryParser& p) {
  if (p.is(TokenKind::json_string)) {
    const Token& token = p.advance();
    VOREL_TRY_ASSIGN(std::string decoded, parse_json_string(p, token));
    return p.add_node(ir::LiteralExpr{ir::Value::string(decoded)}, p.token_span(token));
  }
  return parse_expression(p);
}

Result<std::vector<ir::ExprId>> parse_array(QueryParser& p, RawRange* span) {
  const std::size_t first = p.cursor;
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_bracket, "`[`"));
  std::vector<ir::ExprId> items;
  if (p.is(TokenKind::right_bracket)) {
    p.advance();
  } else {
    while (true) {
      VOREL_TRY_CHECK(p.check_list_item(items.size()));
      VOREL_TRY_ASSIGN(auto next, parse_array_item(p));
      items.push_back(std::move(next));
      if (p.is(TokenKind::comma)) {
        p.advance();
        continue;
      }
      VOREL_TRY_CHECK(p.expect(TokenKind::right_bracket, "`,` or `]`"));
      break;
    }
  }
  p.leave();
  if (span) *span = p.span_from(first);
  return items;
}

Result<ir::ExprId> parse_primary(QueryParser& p) {
  const Token* token = p.peek();
  if (!token) return std::unexpected(p.expected("an expression"));
  switch (token->kind) {
    case TokenKind::left_paren: return parse_parenthesized(p);
    case TokenKind::left_bracket: {
      RawRange span;
      VOREL_TRY_ASSIGN(auto items, parse_array(p, &span));
      VOREL_TRY_ASSIGN(const auto folded, fold_literal_array(p, items, span));
      if (folded) return *folded;
      p.defer("an array that is not a list of same-typed literals", span);
      return p.add_null(span);
    }
    case TokenKind::left_brace: return parse_object(p);
    case TokenKind::name: return parse_identifier(p);
    case TokenKind::qualified_name: return parse_qualified(p);
    case TokenKind::dollar_name: return parse_dollar_word(p);
    case TokenKind::at_name: return parse_at_word(p);
    default:
      if (unsigned(token->kind) >= 16 && unsigned(token->kind) <= 23) {
        const std::size_t index = p.cursor;
        p.advance();
        return parse_literal(p, index);
      }
      return std::unexpected(p.expected("an expression"));
  }
}

Result<ir::ExprId> parse_lambda(QueryParser& p, PathSoFar path, ir::LambdaKind kind) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  std::optional<ir::LambdaPredicate> predicate;
  if (p.is(TokenKind::right_paren)) {
    const Token& close = p.advance();
    if (kind == ir::LambdaKind::all) {
      const RawRange at = p.token_span(close);
      return std::unexpected(p.syntax("`all` needs a lambda variable and a predicate", {at.end, at.end}));
    }
  } else if (p.is(TokenKind::name)) {
    const Token& name = p.advance();
    VOREL_TRY_CHECK(p.expect(TokenKind::colon, "`:`"));
    VOREL_TRY_ASSIGN(const ir::VarId variable, p.declare_variable(p.text_of(name), p.token_span(name)));
    p.lambda_variables.emplace_back(std::string(p.text_of(name)), variable);
    p.scopes.emplace_back(std::nullopt);
    VOREL_TRY_ASSIGN(const ir::ExprId body, parse_expression(p));
    p.lambda_variables.pop_back();
    p.scopes.pop_back();
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
    predicate = ir::LambdaPredicate{variable, body};
  } else {
    return std::unexpected(p.expected("a lambda variable name"));
  }
  p.leave();
  const RawRange span = p.span_from(path.first_token);
  if (!path.has_ir_form) return p.add_null(span);
  VOREL_TRY_ASSIGN(const ir::ExprId collection,
                   p.add_node(ir::FieldExpr{ir::FieldRef{path.variable, std::move(path.members)}}, span));
  return p.add_node(ir::LambdaExpr{kind, collection, predicate}, span);
}

Result<std::vector<ir::ExprId>> parse_generic_args(QueryParser& p, bool named_allowed) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  std::vector<ir::ExprId> args;
  if (p.is(TokenKind::right_paren)) {
    p.advance();
  } else {
    while (true) {
      if (named_allowed && p.is(TokenKind::name) && p.is(TokenKind::equals, 1)) {
        p.advance();
        p.advance();
        if (p.is(TokenKind::at_name) && (p.at_end() || !p.peek(1) || p.is(TokenKind::comma, 1) ||
                                         p.is(TokenKind::right_paren, 1))) {
          p.advance();
          VOREL_TRY_ASSIGN(auto next, p.add_null({0, 0}));
          args.push_back(std::move(next));
        } else {
          VOREL_TRY_ASSIGN(auto next, parse_expression(p));
          args.push_back(std::move(next));
        }
      } else {
        VOREL_TRY_ASSIGN(auto next, parse_expression(p));
        args.push_back(std::move(next));
      }
      if (p.is(TokenKind::comma)) {
        p.advance();
        continue;
      }
      VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
      break;
    }
  }
  p.leave();
  return args;
}

}  // namespace vorel::odata_query
