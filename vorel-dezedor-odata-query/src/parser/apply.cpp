// $apply sequences and their simple transformations; $compute lists.
#include <array>

#include <fmt/format.h>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

constexpr std::array<std::string_view, 15> unsupported_transformations{
    "topsum", "concat", "expand", "search", "topcount", "bottomsum", "toppercent", "bottomcount",
    "bottompercent", "join", "outerjoin", "nest", "addnested", "groupby_rollup", "from"};

[[nodiscard]] Unit expect_touching_paren(QueryParser& p) {
  if (!(p.is(TokenKind::left_paren) && p.touches_previous())) return std::unexpected(p.expected("`(`"));
  return {};
}

}  // namespace

bool is_unsupported_transformation(std::string_view lowered) {
  return std::find(unsupported_transformations.begin(), unsupported_transformations.end(), lowered) !=
         unsupported_transformations.end();
}

Result<RawRange> skip_balanced(QueryParser& p) {
  const Token& open = p.advance();
  int nesting = 1;
  while (!p.at_end()) {
    const Token& token = p.advance();
    if (token.kind == TokenKind::left_paren) ++nesting;
    if (token.kind == TokenKind::right_paren && --nesting == 0) {
      return RawRange{p.raw_offset(open.end), p.raw_offset(token.start)};
    }
  }
  const RawRange at = p.token_span(open);
  return std::unexpected(p.syntax("unbalanced parentheses", {at.start, at.start}));
}

Result<std::vector<ComputeItem>> parse_compute_list(QueryParser& p) {
  std::vector<ComputeItem> items;
  while (true) {
    VOREL_TRY_CHECK(p.check_list_item(items.size()));
    std::vector<RelatedAggregate> collected;
    auto* const outer = p.collector;
    p.collector = &collected;
    auto expr = parse_expression(p);
    p.collector = outer;
    if (!expr) return std::unexpected(std::move(expr.error()));
    if (!p.is_word("as")) return std::unexpected(p.expected("`as` and a calculated property name"));
    p.advance();
    VOREL_TRY_ASSIGN(const Token* name, p.expect(TokenKind::name, "a calculated property name"));
    items.push_back(ComputeItem{std::string(p.text_of(*name)), std::move(collected), p.token_span(*name), *expr});
    if (!p.is(TokenKind::comma)) return items;
    p.advance();
  }
}

Result<std::optional<Transformation>> parse_apply(QueryParser& p) {
  const std::size_t first = p.cursor;
  const Token* token = p.peek();
  if (token && token->kind == TokenKind::qualified_name) {
    const Token& name = p.advance();
    VOREL_TRY_CHECK(expect_touching_paren(p));
    VOREL_TRY_CHECK(skip_balanced(p));
    p.defer_note(fmt::format("the custom transformation `{}` is not supported", p.text_of(name)), p.token_span(name));
    return std::nullopt;
  }
  if (!token || token->kind != TokenKind::name) return std::unexpected(p.expected("a transformation"));
  const std::string_view written = p.text_of(*token);
  const std::string name = ascii_lower(written);
  const RawRange name_span = p.token_span(*token);
  if (name == "identity") {
    p.advance();
    return std::nullopt;
  }
  static constexpr std::string_view known[] = {"filter", "compute", "groupby", "aggregate", "ancestors",
                                                "descendants", "traverse", "top", "skip", "orderby"};
  const bool is_known = std::find(std::begin(known), std::end(known), name) != std::end(known);
  if (!is_known && !is_unsupported_transformation(name)) {
    return std::unexpected(p.syntax(fmt::format("unknown transformation `{}`", written), name_span));
  }
  p.advance();
  VOREL_TRY_CHECK(expect_touching_paren(p));
  if (is_unsupported_transformation(name)) {
    VOREL_TRY_CHECK(skip_balanced(p));
    p.defer_note(fmt::format("the transformation `{}` is not supported", written), name_span);
    return std::nullopt;
  }
  if (name == "filter") {
    p.advance();
    VOREL_TRY_ASSIGN(const ir::ExprId predicate, parse_expression(p));
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
    return Transformation{FilterTransform{predicate}, p.span_from(first)};
  }
  if (name == "compute") {
    p.advance();
    VOREL_TRY_ASSIGN(auto items, parse_compute_list(p));
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
    return Transformation{ComputeTransform{std::move(items)}, p.span_from(first)};
  }
  if (name == "groupby") {
    p.advance();
    VOREL_TRY_ASSIGN(auto grouping, parse_groupby(p));
    return Transformation{std::move(grouping), p.span_from(first)};
  }
  if (name == "aggregate") {
    VOREL_TRY_ASSIGN(auto aggregate, parse_aggregate_transform(p));
    return Transformation{std::move(aggregate), p.span_from(first)};
  }
  if (name == "ancestors" || name == "descendants") {
    const auto direction = name == "ancestors" ? HierarchyDirection::ancestors : HierarchyDirection::descendants;
    VOREL_TRY_ASSIGN(auto record, parse_hierarchy_transform(p, direction));
    if (!record) return std::nullopt;
    return Transformation{std::move(*record), p.span_from(first)};
  }
  if (name == "traverse") {
    VOREL_TRY_ASSIGN(auto record, parse_traverse(p));
    if (!record) return std::nullopt;
    return Transformation{std::move(*record), p.span_from(first)};
  }
  VOREL_TRY_ASSIGN(const RawRange argument, skip_balanced(p));
  if (argument.start == argument.end) {
    return std::unexpected(p.syntax(fmt::format("`{}` needs an argument", name), argument));
  }
  const RawRange span = p.span_from(first);
  if (name == "top") return Transformation{TopTransform{argument}, span};
  if (name == "skip") return Transformation{SkipTransform{argument}, span};
  return Transformation{OrderByTransform{argument}, span};
}

Result<std::vector<Transformation>> parse_apply_sequence(QueryParser& p) {
  std::vector<Transformation> records;
  while (true) {
    if (records.size() >= p.nesting_limit) {
      QueryParseError failure = p.error(
          QueryParseErrorKind::nesting,
          fmt::format("$apply has more than {} transformations in a sequence", p.nesting_limit), p.current_span());
      failure.nesting_limit = p.nesting_limit;
      return std::unexpected(std::move(failure));
    }
    VOREL_TRY_CHECK(p.enter());
    VOREL_TRY_ASSIGN(auto record, parse_apply(p));
    p.leave();
    if (record) records.push_back(std::move(*record));
    if (p.is(TokenKind::slash)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect_end());
    return records;
  }
}

}  // namespace vorel::odata_query
