// The shared state of one option parse: spans, errors, nesting, the deferred note, node adding.
#include "parser/query_parser.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vorel/odata_query/tokenize.hpp>

namespace vorel::odata_query {

QueryParser::QueryParser(ir::ExprArena& arena, const ParseLimits& limits)
    : arena(arena), limits(limits), nesting_limit(std::min(arena.max_depth(), limits.max_depth)) {
  const std::uint64_t size = arena.size();
  node_ceiling = limits.max_nodes > std::numeric_limits<std::uint64_t>::max() - size
                     ? std::numeric_limits<std::uint64_t>::max()
                     : size + limits.max_nodes;
}

void QueryParser::load(std::string decoded, std::vector<std::uint32_t> offsets) {
  text = std::move(decoded);
  raw_offsets = std::move(offsets);
  tokens = tokenize(text);
  cursor = 0;
}

bool QueryParser::is_word(std::string_view word, std::size_t ahead) const {
  const Token* token = peek(ahead);
  return token && token->kind == TokenKind::name && equals_ignoring_ascii_case(text_of(*token), word);
}

RawRange QueryParser::text_span(std::uint64_t start, std::uint64_t end) const {
  if (fixed_span) return *fixed_span;
  const std::uint64_t raw_start = raw_offset(start);
  return {raw_start, std::max(raw_start, raw_offset(end))};
}

RawRange QueryParser::span_from(std::size_t first) const {
  if (first >= tokens.size()) return end_span();
  const std::uint64_t end = cursor > first ? tokens[cursor - 1].end : tokens[first].end;
  return text_span(tokens[first].start, end);
}

QueryParseError QueryParser::error(QueryParseErrorKind kind, std::string message, RawRange span) const {
  return QueryParseError{.message = std::move(message), .kind = kind, .start = span.start,
                         .end = std::max(span.start, span.end)};
}

std::string QueryParser::describe_token(const Token* token) const {
  if (!token) return "end of input";
  const std::string_view shown = text_of(*token);
  if (shown.size() <= 24) return fmt::format("`{}`", shown);
  return fmt::format("`{}...`", shown.substr(0, 24));
}

QueryParseError QueryParser::expected(std::string_view what) const {
  return syntax(fmt::format("expected {}, found {}", what, describe_token(peek())), current_span());
}

Result<const Token*> QueryParser::expect(TokenKind kind, std::string_view what) {
  if (!is(kind)) return std::unexpected(expected(what));
  return &advance();
}

Unit QueryParser::expect_end() {
  if (!at_end()) return std::unexpected(expected("an operator or the end of the input"));
  return {};
}

QueryParseError QueryParser::list_limit_error() const {
  QueryParseError failure = error(QueryParseErrorKind::limit,
                                  fmt::format("list has more than {} items", limits.max_list_items), current_span());
  failure.limit_value = limits.max_list_items;
  failure.limit_name = "items in a list";
  return failure;
}

Unit QueryParser::enter() { return enter_at(current_span()); }

Unit QueryParser::enter_at(RawRange span) {
  if (depth >= nesting_limit) {
    QueryParseError failure = error(QueryParseErrorKind::nesting,
                                    fmt::format("expression nesting is deeper than the limit of {}", nesting_limit), span);
    failure.nesting_limit = nesting_limit;
    return std::unexpected(std::move(failure));
  }
  ++depth;
  return {};
}

void QueryParser::defer(std::string_view what, RawRange span) {
  if (!deferred) deferred.emplace(fmt::format("{} is valid OData but has no IR form yet", what), span);
}

void QueryParser::defer_note(std::string note, RawRange span) {
  if (!deferred) deferred.emplace(std::move(note), span);
}

Result<ir::ExprId> QueryParser::add_node(ir::ExprNode node, RawRange span) {
  span.end = std::max(span.start, span.end);
  if (arena.size() >= node_ceiling) {
    QueryParseError failure = error(QueryParseErrorKind::limit,
                                    fmt::format("expression has more than {} nodes", limits.max_nodes), span);
    failure.limit_value = limits.max_nodes;
    failure.limit_name = "expression nodes";
    return std::unexpected(std::move(failure));
  }
  constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
  const ir::OriginSpan origin{std::uint32_t(std::min(span.start, max32)), std::uint32_t(std::min(span.end, max32))};
  auto added = arena.add_with_origin(std::move(node), origin);
  if (!added) {
    if (added.error().kind == ir::ExprError::Kind::depth_exceeded) {
      QueryParseError failure =
          error(QueryParseErrorKind::nesting,
                fmt::format("expression nesting depth exceeds the limit of {}", added.error().limit), span);
      failure.nesting_limit = added.error().limit;
      return std::unexpected(std::move(failure));
    }
    return std::unexpected(syntax(added.error().text(), span));
  }
  return *added;
}

Result<ir::VarId> QueryParser::declare_variable(std::string_view name, RawRange span) {
  auto declared = arena.add_var(ir::SharedText(name));
  if (!declared) return std::unexpected(syntax(declared.error().text(), span));
  return *declared;
}

bool QueryParser::is_null_literal(ir::ExprId id) const {
  const auto* literal = arena.node(id).get_if<ir::LiteralExpr>();
  return literal && literal->value.is_null();
}

}  // namespace vorel::odata_query
