// The aggregate and groupby transformations of $apply.
#include <fmt/format.h>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

// Consumes the rest of an item up to the "," or ")" that closes it.
void skip_rest_of_item(QueryParser& p) {
  int nesting = 0;
  while (!p.at_end()) {
    const TokenKind kind = p.peek()->kind;
    if (nesting == 0 && (kind == TokenKind::comma || kind == TokenKind::right_paren)) return;
    if (kind == TokenKind::left_paren) ++nesting;
    if (kind == TokenKind::right_paren) --nesting;
    p.advance();
  }
}

std::optional<AggregateMethod> standard_method(std::string_view lowered) {
  if (lowered == "sum") return AggregateMethod::sum;
  if (lowered == "min") return AggregateMethod::min;
  if (lowered == "max") return AggregateMethod::max;
  if (lowered == "average") return AggregateMethod::average;
  if (lowered == "countdistinct") return AggregateMethod::count_distinct;
  return std::nullopt;
}

std::optional<AggregateMethod> own_method(std::string_view name) {
  for (const std::string_view prefix : {std::string_view("VorelData."), std::string_view("Vorel.Data.V1.")}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    if (rest == "first") return AggregateMethod::first;
    if (rest == "concat") return AggregateMethod::concat;
    if (rest == "concatDistinct") return AggregateMethod::concat_distinct;
    if (rest == "count") return AggregateMethod::count;
  }
  return std::nullopt;
}

// Reads one item; nothing when it was recorded as a note and dropped.
[[nodiscard]] Result<std::optional<AggregateItem>> parse_aggregate_item(QueryParser& p) {
  const std::size_t first = p.cursor;
  if (p.at_end()) return std::unexpected(p.expected("an aggregation"));
  AggregateItem item;
  if (p.is(TokenKind::dollar_name) && equals_ignoring_ascii_case(p.text_of(*p.peek()), "$count")) {
    p.advance();
    item.has_value = false;
  } else {
    VOREL_TRY_ASSIGN(item.value, parse_expression(p));
    if (!p.is_word("with")) {
      p.defer_note("custom aggregates are not supported; use `with` and a standard method", p.span_from(first));
      skip_rest_of_item(p);
      return std::nullopt;
    }
    p.advance();
    const Token* method = p.peek();
    if (!method) return std::unexpected(p.expected("an aggregation method"));
    const std::string_view written = p.text_of(*method);
    if (method->kind == TokenKind::qualified_name) {
      const auto own = own_method(written);
      if (!own) {
        p.defer_note(fmt::format("the custom aggregate method `{}` is not supported", written), p.token_span(*method));
        p.advance();
        skip_rest_of_item(p);
        return std::nullopt;
      }
      item.method = *own;
    } else {
      const auto standard = method->kind == TokenKind::name ? standard_method(ascii_lower(written)) : std::nullopt;
      if (!standard) {
        return std::unexpected(p.syntax(
            fmt::format("unknown aggregation method `{}`; expected sum, min, max, average or countdistinct", written),
            p.token_span(*method)));
      }
      item.method = *standard;
    }
    p.advance();
  }
  if (!p.is_word("as")) return std::unexpected(p.expected("`as` and an alias"));
  p.advance();
  VOREL_TRY_ASSIGN(const Token* alias, p.expect(TokenKind::name, "an alias"));
  item.alias = std::string(p.text_of(*alias));
  item.alias_span = p.token_span(*alias);
  item.span = p.span_from(first);
  if (p.is_word("from")) {
    p.defer_note("`from` in an aggregation is not supported", p.token_span(*p.peek()));
    skip_rest_of_item(p);
    return std::nullopt;
  }
  return item;
}

[[nodiscard]] Result<std::vector<AggregateItem>> parse_aggregate_items(QueryParser& p) {
  std::vector<AggregateItem> items;
  while (true) {
    VOREL_TRY_CHECK(p.check_list_item(items.size()));
    VOREL_TRY_ASSIGN(auto item, parse_aggregate_item(p));
    if (item) items.push_back(std::move(*item));
    if (p.is(TokenKind::comma)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
    return items;
  }
}

}  // namespace

Result<AggregateTransform> parse_aggregate_transform(QueryParser& p) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  VOREL_TRY_ASSIGN(auto items, parse_aggregate_items(p));
  p.leave();
  return AggregateTransform{std::move(items)};
}

Result<GroupingProperty> parse_grouping_property(QueryParser& p) {
  const std::size_t first = p.cursor;
  VOREL_TRY_ASSIGN(const Token* name, p.expect(TokenKind::name, "a grouping property"));
  std::string path(p.text_of(*name));
  while (p.is(TokenKind::slash)) {
    p.advance();
    VOREL_TRY_ASSIGN(const Token* next, p.expect(TokenKind::name, "a property name after `/`"));
    path += '/';
    path += p.text_of(*next);
  }
  return GroupingProperty{std::move(path), p.span_from(first)};
}

Result<Grouping> parse_groupby(QueryParser& p) {
  Grouping grouping;
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(` opening the grouping properties"));
  while (true) {
    VOREL_TRY_CHECK(p.check_list_item(grouping.properties.size() + grouping.rollups.size()));
    if (p.is_word("rollup") && p.is(TokenKind::left_paren, 1) && p.peek(1)->start == p.peek()->end) {
      const std::size_t first = p.cursor;
      const RawRange word = p.token_span(p.advance());
      p.advance();
      Rollup rollup;
      std::size_t parameters = 0;
      while (true) {
        VOREL_TRY_CHECK(p.check_list_item(parameters));
        const bool all = p.is(TokenKind::dollar_name) && equals_ignoring_ascii_case(p.text_of(*p.peek()), "$all");
        const bool null = p.is(TokenKind::name) && p.text_of(*p.peek()) == "null";
        if (all || null) {
          if (parameters > 0 && all) {
            return std::unexpected(p.syntax("`$all` can only be the first parameter of rollup", p.current_span()));
          }
          if (parameters > 0) {
            VOREL_TRY_ASSIGN(auto next, parse_grouping_property(p));
            rollup.properties.push_back(std::move(next));
          } else {
            p.advance();
            rollup.starts_with_all = true;
          }
        } else {
          VOREL_TRY_ASSIGN(auto next, parse_grouping_property(p));
          rollup.properties.push_back(std::move(next));
        }
        ++parameters;
        if (p.is(TokenKind::comma)) {
          p.advance();
          continue;
        }
        VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
        break;
      }
      rollup.span = p.span_from(first);
      if (parameters < 2 || rollup.properties.empty()) {
        p.defer_note("`rollup` over a named hierarchy is not supported; give two or more properties", word);
      } else {
        grouping.rollups.push_back(std::move(rollup));
      }
    } else {
      VOREL_TRY_ASSIGN(auto next, parse_grouping_property(p));
      grouping.properties.push_back(std::move(next));
    }
    if (p.is(TokenKind::comma)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
    break;
  }
  if (p.is(TokenKind::comma)) {
    p.advance();
    if (p.at_end()) return std::unexpected(p.expected("`aggregate(`"));
    const std::string lowered = p.is(TokenKind::name) ? ascii_lower(p.text_of(*p.peek())) : std::string();
    if (lowered == "aggregate") {
      p.advance();
      if (!(p.is(TokenKind::left_paren) && p.touches_previous())) return std::unexpected(p.expected("`(`"));
      VOREL_TRY_ASSIGN(auto aggregate, parse_aggregate_transform(p));
      grouping.aggregates = std::move(aggregate.items);
    } else if (lowered == "compute" || lowered == "filter" || lowered == "groupby" ||
               is_unsupported_transformation(lowered)) {
      const Token& name = p.advance();
      if (!(p.is(TokenKind::left_paren) && p.touches_previous())) return std::unexpected(p.expected("`(`"));
      VOREL_TRY_CHECK(skip_balanced(p));
      p.defer_note(
          fmt::format("`{}` as the second argument of groupby is not supported; only `aggregate`", p.text_of(name)),
          p.token_span(name));
    } else {
      return std::unexpected(p.expected("`aggregate(`"));
    }
  }
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  return grouping;
}

}  // namespace vorel::odata_query
