// The hierarchy transformations of $apply: ancestors, descendants and traverse.
#include <charconv>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

// Consumes tokens up to and including the ")" that closes the transformation.
void skip_to_close(QueryParser& p) {
  int nesting = 1;
  while (!p.at_end()) {
    const TokenKind kind = p.advance().kind;
    if (kind == TokenKind::left_paren) ++nesting;
    if (kind == TokenKind::right_paren && --nesting == 0) return;
  }
}

[[nodiscard]] Result<std::optional<HierarchyArguments>> parse_hierarchy_nodes(QueryParser& p) {
  if (p.at_end()) return std::unexpected(p.expected("the hierarchy nodes (`$root/<set>`)"));
  if (!(p.is(TokenKind::dollar_name) && equals_ignoring_ascii_case(p.text_of(*p.peek()), "$root"))) {
    p.defer_note("the hierarchy nodes must be `$root/<the entity set>`", p.current_span());
    skip_to_close(p);
    return std::nullopt;
  }
  HierarchyArguments arguments;
  const std::size_t first = p.cursor;
  p.advance();
  while (p.is(TokenKind::slash)) {
    p.advance();
    VOREL_TRY_ASSIGN(const Token* name, p.expect(TokenKind::name, "a name after `$root/`"));
    arguments.root_segments.emplace_back(p.text_of(*name));
  }
  arguments.root_span = p.span_from(first);
  VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,` and the hierarchy qualifier"));
  if (!p.is(TokenKind::name) && !p.is(TokenKind::qualified_name)) {
    return std::unexpected(p.expected("the hierarchy qualifier"));
  }
  const Token& qualifier = p.advance();
  arguments.qualifier = std::string(p.text_of(qualifier));
  arguments.qualifier_span = p.token_span(qualifier);
  VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,` and the node property"));
  VOREL_TRY_ASSIGN(arguments.node_property, parse_grouping_property(p));
  return arguments;
}

}  // namespace

Result<std::optional<HierarchyFilter>> parse_hierarchy_transform(QueryParser& p, HierarchyDirection direction) {
  p.advance();  // "(", checked by the dispatcher
  VOREL_TRY_ASSIGN(auto arguments, parse_hierarchy_nodes(p));
  if (!arguments) return std::nullopt;
  HierarchyFilter record{.hierarchy = std::move(*arguments), .direction = direction};
  VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,` and the start nodes"));
  while (true) {
    const RawRange first = p.current_span();
    VOREL_TRY_CHECK(p.enter());
    VOREL_TRY_ASSIGN(auto transformation, parse_apply(p));
    p.leave();
    if (transformation) {
      if (const auto* filter = std::get_if<FilterTransform>(&transformation->body)) {
        record.start_filters.push_back(filter->predicate);
      } else {
        p.defer_note("the start nodes of a hierarchy transformation can only be chosen with `filter`", first);
      }
    }
    if (!p.is(TokenKind::slash)) break;
    p.advance();
  }
  bool keep_seen = false;
  while (p.is(TokenKind::comma)) {
    p.advance();
    if (p.is(TokenKind::number)) {
      if (record.max_distance || keep_seen) return std::unexpected(p.expected("`keep start` or `)`"));
      const Token& number = p.advance();
      std::string_view text = p.text_of(number);
      if (text.starts_with('+')) text.remove_prefix(1);
      std::uint32_t distance = 0;
      const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), distance);
      if (!digits_only || error != std::errc() || end != text.data() + text.size() || distance < 1) {
        return std::unexpected(p.syntax("the maximum distance must be an integer of at least 1", p.token_span(number)));
      }
      record.max_distance = distance;
    } else if (p.is_word("keep")) {
      if (keep_seen) return std::unexpected(p.expected("`)`"));
      p.advance();
      if (!p.is_word("start")) return std::unexpected(p.expected("`start` after `keep`"));
      p.advance();
      keep_seen = true;
      record.keep_start = true;
    } else if (p.is(TokenKind::minus)) {
      // "-1" after a space lexes as a number; a lone minus is still a bad distance.
      return std::unexpected(p.syntax("the maximum distance must be an integer of at least 1", p.current_span()));
    } else {
      return std::unexpected(p.expected("a distance or `keep start`"));
    }
  }
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  return record;
}

Result<std::optional<Traverse>> parse_traverse(QueryParser& p) {
  p.advance();  // "(", checked by the dispatcher
  VOREL_TRY_ASSIGN(auto arguments, parse_hierarchy_nodes(p));
  if (!arguments) return std::nullopt;
  Traverse record{.hierarchy = std::move(*arguments)};
  VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,` and `preorder` or `postorder`"));
  if (p.is_word("preorder")) {
    record.order = TraverseOrder::preorder;
  } else if (p.is_word("postorder")) {
    record.order = TraverseOrder::postorder;
  } else {
    return std::unexpected(p.expected("`preorder` or `postorder`"));
  }
  p.advance();
  if (p.is(TokenKind::comma)) {
    p.advance();
    if (p.at_end() || p.is(TokenKind::right_paren)) return std::unexpected(p.expected("a sort expression"));
    const std::uint64_t start = p.raw_offset(p.peek()->start);
    int nesting = 0;
    while (true) {
      if (p.at_end()) return std::unexpected(p.expected("`)`"));
      const TokenKind kind = p.peek()->kind;
      if (kind == TokenKind::right_paren && nesting == 0) break;
      if (kind == TokenKind::left_paren) ++nesting;
      if (kind == TokenKind::right_paren) --nesting;
      p.advance();
    }
    record.sort = RawRange{start, p.raw_offset(p.peek()->start)};
  }
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  return record;
}

}  // namespace vorel::odata_query
