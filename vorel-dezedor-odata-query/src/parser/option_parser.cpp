// The front door: decoding, tokenising and dispatch by option kind; $orderby.
#include <vorel/odata_query/parse.hpp>

#include <algorithm>

#include <vorel/odata_query/percent.hpp>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

[[nodiscard]] Result<std::vector<OrderItem>> parse_order_by(QueryParser& p) {
  std::vector<OrderItem> items;
  while (true) {
    VOREL_TRY_ASSIGN(const ir::ExprId expr, parse_expression(p));
    bool descending = false;
    if (p.is_word("asc") || p.is_word("desc")) {
      if (p.touches_previous()) {
        const RawRange at = p.token_span(*p.peek());
        return std::unexpected(p.syntax("expected whitespace before `asc`/`desc`", {at.start, at.start}));
      }
      descending = p.is_word("desc");
      p.advance();
    }
    items.push_back({expr, descending});
    if (p.is(TokenKind::comma)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect_end());
    return items;
  }
}

Result<ParsedOption> dispatch(QueryParser& p, QueryOptionKind kind) {
  switch (kind) {
    case QueryOptionKind::filter: {
      VOREL_TRY_ASSIGN(const ir::ExprId root, parse_expression(p));
      VOREL_TRY_CHECK(p.expect_end());
      return ParsedOption(root);
    }
    case QueryOptionKind::order_by: {
      VOREL_TRY_ASSIGN(auto order, parse_order_by(p));
      return ParsedOption(std::move(order));
    }
    case QueryOptionKind::apply: {
      VOREL_TRY_ASSIGN(auto sequence, parse_apply_sequence(p));
      return ParsedOption(std::move(sequence));
    }
    case QueryOptionKind::compute: {
      VOREL_TRY_ASSIGN(auto items, parse_compute_list(p));
      VOREL_TRY_CHECK(p.expect_end());
      return ParsedOption(std::move(items));
    }
  }
  return std::unexpected(p.syntax("unknown option kind", {}));
}

}  // namespace

Result<ParsedOption> parse_query_option(ir::ExprArena& arena, std::string_view raw_text, const ParseLimits& limits,
                                        QueryOptionKind kind) {
  VOREL_TRY_ASSIGN(auto decoded, percent_decode_option(raw_text));
  QueryParser parser(arena, limits);
  parser.load(std::move(decoded.text), std::move(decoded.raw_offsets));
  VOREL_TRY_ASSIGN(auto parsed, dispatch(parser, kind));
  if (parser.deferred) {
    auto& [message, span] = *parser.deferred;
    return std::unexpected(parser.error(QueryParseErrorKind::not_supported, std::move(message), span));
  }
  return parsed;
}

Result<ParsedFilter> parse_filter(std::string_view raw_text, const ParseLimits& limits) {
  // The arena keeps its own depth limit; the parse's nesting limit is the smaller of the two.
  // A limit of 0 could hold no tree at all, and deep trees cost recursion wherever they are walked.
  const auto depth = std::clamp<std::uint16_t>(limits.max_depth, 1, 256);
  ParsedFilter result{std::make_unique<ir::ExprArena>(depth), {}};
  VOREL_TRY_ASSIGN(auto parsed, parse_query_option(*result.arena, raw_text, limits, QueryOptionKind::filter));
  result.root = std::get<ir::ExprId>(parsed);
  return result;
}

}  // namespace vorel::odata_query
