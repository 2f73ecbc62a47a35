// Path segments after the first element: members, any/all, $count with its options, $filter.
#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

void lose_ir_form(QueryParser& p, PathSoFar& path, std::string_view what) {
  if (path.has_ir_form) p.defer(what, p.span_from(path.first_token));
  path.has_ir_form = false;
}

struct CountOptions {
  std::optional<ir::LambdaPredicate> filter;
  bool unsupported = false;
};

// Skips tokens up to the next ";" or ")" at parenthesis depth 0.
void skip_search_value(QueryParser& p) {
  int nesting = 0;
  while (!p.at_end()) {
    const TokenKind kind = p.peek()->kind;
    if (nesting == 0 && (kind == TokenKind::semicolon || kind == TokenKind::right_paren)) return;
    if (kind == TokenKind::left_paren) ++nesting;
    if (kind == TokenKind::right_paren) --nesting;
    p.advance();
  }
}

[[nodiscard]] Result<CountOptions> parse_count_options(QueryParser& p) {
  CountOptions options;
  VOREL_TRY_CHECK(p.enter());
  p.advance();
  while (true) {
    const Token* token = p.peek();
    std::string name;
    if (token && (token->kind == TokenKind::name || token->kind == TokenKind::dollar_name)) {
      std::string_view written = p.text_of(*token);
      while (!written.empty() && written.front() == '$') written.remove_prefix(1);
      name = ascii_lower(written);
    }
    if (name == "filter") {
      p.advance();
      VOREL_TRY_CHECK(p.expect(TokenKind::equals, "`=`"));
      VOREL_TRY_ASSIGN(const ir::VarId variable, p.declare_variable("$e", p.current_span()));
      p.scopes.emplace_back(variable);
      VOREL_TRY_ASSIGN(const ir::ExprId predicate, parse_expression(p));
      p.scopes.pop_back();
      if (options.filter) options.unsupported = true;
      options.filter = ir::LambdaPredicate{variable, predicate};
    } else if (name == "search") {
      p.advance();
      VOREL_TRY_CHECK(p.expect(TokenKind::equals, "`=`"));
      options.unsupported = true;
      skip_search_value(p);
    } else {
      return std::unexpected(p.expected("`$filter` or `$search`"));
    }
    if (p.is(TokenKind::semicolon)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`;` or `)`"));
    break;
  }
  p.leave();
  return options;
}

[[nodiscard]] Result<ir::ExprId> parse_count_segment(QueryParser& p, PathSoFar path) {
  CountOptions options;
  if (p.is(TokenKind::left_paren) && p.touches_previous()) {
    VOREL_TRY_ASSIGN(options, parse_count_options(p));
  }
  if (options.unsupported) lose_ir_form(p, path, "`$count` with `$search` or repeated options");
  const RawRange span = p.span_from(path.first_token);
  if (!path.has_ir_form) return p.add_null(span);
  VOREL_TRY_ASSIGN(const ir::ExprId collection,
                   p.add_node(ir::FieldExpr{ir::FieldRef{path.variable, std::move(path.members)}}, span));
  return p.add_node(ir::LambdaExpr{ir::LambdaKind::count, collection, options.filter}, span);
}

[[nodiscard]] Result<void> parse_filter_segment(QueryParser& p, PathSoFar& path) {
  lose_ir_form(p, path, "a `$filter` path segment");
  if (!(p.is(TokenKind::left_paren) && p.touches_previous())) return std::unexpected(p.expected("`(`"));
  VOREL_TRY_CHECK(p.enter());
  p.advance();
  VOREL_TRY_CHECK(parse_expression(p));
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  p.leave();
  return {};
}

}  // namespace

Result<ir::ExprId> parse_path_segment(QueryParser& p, PathSoFar path) {
  while (true) {
    if (p.is(TokenKind::left_paren) && p.touches_previous()) {
      const TokenKind previous = p.tokens[p.cursor - 1].kind;
      if (previous == TokenKind::right_paren || previous == TokenKind::name ||
          previous == TokenKind::qualified_name) {
        lose_ir_form(p, path, "a key predicate or function call");
        VOREL_TRY_CHECK(parse_generic_args(p, true));
        continue;
      }
    }
    if (!p.is(TokenKind::slash)) break;
    p.advance();
    const Token* token = p.peek();
    if (!token) return std::unexpected(p.expected("a path segment after `/`"));
    switch (token->kind) {
      case TokenKind::qualified_name:
        p.advance();
        lose_ir_form(p, path, "a type-cast or bound function segment");
        continue;
      case TokenKind::at_name:
        p.advance();
        lose_ir_form(p, path, "an annotation segment");
        continue;
      case TokenKind::name: {
        const std::string_view name = p.text_of(*token);
        const bool quantifier = equals_ignoring_ascii_case(name, "any") || equals_ignoring_ascii_case(name, "all");
        if (quantifier && p.is(TokenKind::left_paren, 1) && p.peek(1)->start == token->end) {
          p.advance();
          const auto kind = equals_ignoring_ascii_case(name, "any") ? ir::LambdaKind::any : ir::LambdaKind::all;
          return parse_lambda(p, std::move(path), kind);
        }
        p.advance();
        if (path.has_ir_form) path.members.emplace_back(name);
        continue;
      }
      case TokenKind::dollar_name: {
        const std::string_view name = p.text_of(*token);
        if (name == "$filter") {
          p.advance();
          VOREL_TRY_CHECK(parse_filter_segment(p, path));
          continue;
        }
        if (name == "$count") {
          p.advance();
          return parse_count_segment(p, std::move(path));
        }
        return std::unexpected(p.expected("a property, `$count` or `$filter`"));
      }
      default: return std::unexpected(p.expected("a path segment"));
    }
  }
  const RawRange span = p.span_from(path.first_token);
  if (!path.has_ir_form) return p.add_null(span);
  return p.add_node(ir::FieldExpr{ir::FieldRef{path.variable, std::move(path.members)}}, span);
}

}  // namespace vorel::odata_query
