// Function calls: the standard functions, matchesPattern, cast/isof, case, the own filter
// functions with named parameters, related aggregates, and calls without IR form.
#include <array>

#include <fmt/format.h>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

struct ArgumentBounds {
  std::uint8_t min;
  std::uint8_t max;
  bool unresolved_collation;
};

// By function number; "has" is built only by the operator.
constexpr std::array<ArgumentBounds, 29> standard_functions{{
    {2, 2, false}, {2, 2, true}, {2, 2, true}, {2, 2, true}, {2, 2, true}, {1, 1, false}, {2, 3, false},
    {2, 2, true}, {2, 2, true}, {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false},
    {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false}, {1, 1, false},
    {1, 1, false}, {1, 1, false}, {0, 0, false}, {0, 0, false}, {0, 0, false}, {1, 1, false}, {1, 1, false},
    {1, 1, false},
}};

struct Parameter {
  std::string_view name;
  bool optional;
};

enum class OwnFunction : std::uint8_t { icontains, istartswith, iendswith, like, ilike, regexp };

struct OwnFunctionRow {
  std::string_view name;
  std::array<Parameter, 3> parameters;
  std::size_t parameter_count;
  OwnFunction kind;
  bool case_insensitive;
};

constexpr std::array<OwnFunctionRow, 6> own_functions{{
    {"icontains", {{{"Property", false}, {"Value", false}}}, 2, OwnFunction::icontains, true},
    {"istartswith", {{{"Property", false}, {"Value", false}}}, 2, OwnFunction::istartswith, true},
    {"iendswith", {{{"Property", false}, {"Value", false}}}, 2, OwnFunction::iendswith, true},
    {"like", {{{"Property", false}, {"Pattern", false}}}, 2, OwnFunction::like, false},
    {"ilike", {{{"Property", false}, {"Pattern", false}}}, 2, OwnFunction::ilike, true},
    {"regexp", {{{"Property", false}, {"Pattern", false}, {"CaseInsensitive", true}}}, 3, OwnFunction::regexp, false},
}};

constexpr std::string_view removed_reason =
    "a comparison or $orderby on a property already uses the property's collation; write the property itself";

ir::Collation unresolved() { return ir::Collation{.name = {.kind = ir::CollationName::Kind::unresolved}}; }

// The named collation that the case-insensitive own functions carry until the lowering puts the
// column's own collation in its place.
ir::Collation internal_case_insensitive() {
  return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = ir::SharedText("\x01vorel:ci")}};
}

// Returns the function name after the own namespace prefix, exact case; nothing otherwise.
std::optional<std::string_view> own_namespace_member(std::string_view name) {
  for (const std::string_view prefix : {std::string_view("VorelData."), std::string_view("Vorel.Data.V1.")}) {
    if (name.size() > prefix.size() && name.starts_with(prefix)) {
      const std::string_view rest = name.substr(prefix.size());
      if (rest.find('.') == std::string_view::npos) return rest;
    }
  }
  return std::nullopt;
}

[[nodiscard]] Result<std::vector<ir::ExprId>> parse_call_args(QueryParser& p, std::size_t min, std::size_t max) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  std::vector<ir::ExprId> args;
  if (max == 0) {
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  } else {
    while (true) {
      VOREL_TRY_ASSIGN(auto next, parse_expression(p));
      args.push_back(std::move(next));
      if (p.is(TokenKind::comma)) {
        if (args.size() >= max) return std::unexpected(p.expected("`)`"));
        p.advance();
        continue;
      }
      if (p.is(TokenKind::right_paren)) {
        if (args.size() < min) return std::unexpected(p.expected("`,`"));
        p.advance();
        break;
      }
      return std::unexpected(p.expected(args.size() < min ? "`,`" : "`,` or `)`"));
    }
  }
  p.leave();
  return args;
}

[[nodiscard]] Result<ir::ExprId> parse_type_test(QueryParser& p, bool is_cast, std::size_t name_index) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  const Token* first = p.peek();
  const bool one_argument =
      first && (((first->kind == TokenKind::name || first->kind == TokenKind::qualified_name) &&
                 p.is(TokenKind::right_paren, 1)) ||
                (first->kind == TokenKind::name && p.text_of(*first) == "Collection" &&
                 p.is(TokenKind::left_paren, 1) && p.peek(1)->start == first->end));
  std::optional<ir::ExprId> operand;
  if (!one_argument) {
    VOREL_TRY_ASSIGN(operand, parse_expression(p));
    VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,`"));
  }
  VOREL_TRY_ASSIGN(const TypeName type, parse_type_name(p));
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  p.leave();
  const RawRange span = p.span_from(name_index);
  if (!type.type) {
    p.defer("a spatial or stream type", span);
    return p.add_null(span);
  }
  if (!operand) {
    VOREL_TRY_ASSIGN(operand, p.add_node(ir::FieldExpr{}, span));
  }
  if (is_cast) return p.add_node(ir::CastExpr{*operand, *type.type, type.int_width}, span);
  return p.add_node(ir::IsOfExpr{*operand, *type.type}, span);
}

[[nodiscard]] Result<ir::ExprId> parse_case(QueryParser& p, std::size_t name_index) {
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  std::vector<ir::CaseArm> arms;
  while (true) {
    VOREL_TRY_ASSIGN(const ir::ExprId when, parse_expression(p));
    VOREL_TRY_CHECK(p.expect(TokenKind::colon, "`:`"));
    VOREL_TRY_ASSIGN(const ir::ExprId then, parse_expression(p));
    arms.push_back({when, then});
    if (p.is(TokenKind::comma)) {
      p.advance();
      continue;
    }
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
    break;
  }
  p.leave();
  return p.add_node(ir::CaseExpr{std::move(arms)}, p.span_from(name_index));
}

// A call the tables do not know: read for syntax, then any path after it.
[[nodiscard]] Result<ir::ExprId> parse_call_without_ir_form(QueryParser& p, std::size_t name_index) {
  VOREL_TRY_CHECK(parse_generic_args(p, true));
  p.defer("a function call", p.span_from(name_index));
  return parse_path_segment(p, PathSoFar{.first_token = name_index, .has_ir_form = false});
}

std::string signature(const OwnFunctionRow& row) {
  std::string parameters;
  for (std::size_t i = 0; i < row.parameter_count; ++i) {
    if (i > 0) parameters += ", ";
    const auto& parameter = row.parameters[i];
    parameters += parameter.optional ? fmt::format("[{}]", parameter.name) : std::string(parameter.name);
  }
  return fmt::format("VorelData.{}({})", row.name, parameters);
}

[[nodiscard]] Result<ir::ExprId> parse_named_args(QueryParser& p, const OwnFunctionRow& row, std::size_t name_index) {
  const std::string shown = signature(row);
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  std::array<std::optional<ir::ExprId>, 3> slots{};
  if (p.is(TokenKind::right_paren)) {
    p.advance();
  } else {
    while (true) {
      if (p.at_end()) return std::unexpected(p.expected("a parameter name"));
      if (!p.is(TokenKind::name) || !p.is(TokenKind::equals, 1)) {
        return std::unexpected(
            p.syntax(fmt::format("{} takes named parameters (Name=value); use {}", shown, shown), p.current_span()));
      }
      const Token& name_token = *p.peek();
      const std::string_view name = p.text_of(name_token);
      std::size_t slot = row.parameter_count;
      for (std::size_t i = 0; i < row.parameter_count; ++i) {
        if (row.parameters[i].name == name) slot = i;
      }
      if (slot == row.parameter_count) {
        return std::unexpected(
            p.syntax(fmt::format("`{}` is not a parameter of {}", name, shown), p.token_span(name_token)));
      }
      if (slots[slot]) {
        return std::unexpected(p.syntax(fmt::format("`{}` is given twice in {}", name, shown), p.token_span(name_token)));
      }
      p.advance();
      p.advance();
      VOREL_TRY_ASSIGN(slots[slot], parse_expression(p));
      if (p.is(TokenKind::comma)) {
        p.advance();
        continue;
      }
      VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
      break;
    }
  }
  for (std::size_t i = 0; i < row.parameter_count; ++i) {
    if (!slots[i] && !row.parameters[i].optional) {
      const RawRange at = p.span_from(name_index);
      return std::unexpected(
          p.syntax(fmt::format("{} needs the parameter `{}`", shown, row.parameters[i].name), {at.end, at.end}));
    }
  }
  p.leave();
  const RawRange span = p.span_from(name_index);
  const ir::ExprId property = *slots[0];
  const ir::ExprId second = *slots[1];
  if (row.case_insensitive) {
    const auto* field = p.arena.node(property).get_if<ir::FieldExpr>();
    if (!field) {
      return std::unexpected(p.syntax(
          fmt::format("VorelData.{}: Property is a property of the entity, not an expression", row.name), span));
    }
    if (field->field.var) {
      return std::unexpected(p.syntax(fmt::format("VorelData.{}: Property is a property of the entity", row.name), span));
    }
  }
  switch (row.kind) {
    case OwnFunction::icontains:
      return p.add_node(ir::CallExpr{ir::Function::contains, {property, second}, internal_case_insensitive()}, span);
    case OwnFunction::istartswith:
      return p.add_node(ir::CallExpr{ir::Function::startswith, {property, second}, internal_case_insensitive()}, span);
    case OwnFunction::iendswith:
      return p.add_node(ir::CallExpr{ir::Function::endswith, {property, second}, internal_case_insensitive()}, span);
    case OwnFunction::like:
      return p.add_node(ir::LikeExpr{property, second, ir::Collation{}}, span);
    case OwnFunction::ilike:
      return p.add_node(ir::LikeExpr{property, second, internal_case_insensitive()}, span);
    case OwnFunction::regexp: {
      ir::CaseMode mode = ir::CaseMode::sensitive;
      if (slots[2]) {
        const auto* literal = p.arena.node(*slots[2]).get_if<ir::LiteralExpr>();
        const bool* flag = literal ? literal->value.get_if<bool>() : nullptr;
        if (!flag) return std::unexpected(p.syntax("VorelData.regexp: CaseInsensitive is true or false", span));
        if (*flag) mode = ir::CaseMode::insensitive;
      }
      return p.add_node(ir::RegexExpr{property, second, ir::RegexSyntax::pcre, mode}, span);
    }
  }
  return std::unexpected(p.syntax("unknown own function", span));
}

std::optional<AggregateMethod> related_method(std::string_view name) {
  if (name == "sum") return AggregateMethod::sum;
  if (name == "min") return AggregateMethod::min;
  if (name == "max") return AggregateMethod::max;
  if (name == "average") return AggregateMethod::average;
  if (name == "countdistinct") return AggregateMethod::count_distinct;
  if (name == "count") return AggregateMethod::count;
  return std::nullopt;
}

[[nodiscard]] Result<ir::ExprId> parse_related_aggregate(QueryParser& p, AggregateMethod method, std::size_t name_index) {
  if (!p.collector || p.in_related_aggregate || !p.lambda_variables.empty() || !p.scopes.empty()) {
    return std::unexpected(p.error(QueryParseErrorKind::not_supported,
                                   "related aggregates require a compute expression and cannot nest in aggregates or lambdas",
                                   p.token_span(p.tokens[name_index])));
  }
  VOREL_TRY_CHECK(p.enter());
  VOREL_TRY_CHECK(p.expect(TokenKind::left_paren, "`(`"));
  VOREL_TRY_ASSIGN(const Token* navigation, p.expect(TokenKind::name, "a direct collection navigation"));
  RelatedAggregate record{.navigation = std::string(p.text_of(*navigation)), .method = method};
  VOREL_TRY_ASSIGN(record.variable, p.declare_variable("$aggregate", p.token_span(*navigation)));
  p.in_related_aggregate = true;
  p.scopes.emplace_back(record.variable);
  if (method == AggregateMethod::count) {
    if (p.is(TokenKind::comma)) {
      p.advance();
      VOREL_TRY_ASSIGN(record.predicate, parse_expression(p));
    }
  } else {
    VOREL_TRY_CHECK(p.expect(TokenKind::comma, "`,` and a child value expression"));
    VOREL_TRY_ASSIGN(record.value, parse_expression(p));
    if (p.is(TokenKind::comma)) {
      p.advance();
      VOREL_TRY_ASSIGN(record.predicate, parse_expression(p));
    }
  }
  VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
  p.scopes.pop_back();
  p.in_related_aggregate = false;
  VOREL_TRY_ASSIGN(record.placeholder, p.add_null(p.span_from(name_index)));
  const ir::ExprId placeholder = record.placeholder;
  p.collector->push_back(std::move(record));
  p.leave();
  return placeholder;
}

}  // namespace

Result<ir::ExprId> parse_call(QueryParser& p, std::string_view name, std::size_t name_index) {
  if (name == "matchespattern") {
    VOREL_TRY_ASSIGN(const auto args, parse_call_args(p, 2, 2));
    return p.add_node(ir::RegexExpr{args[0], args[1], ir::RegexSyntax::ecma_script, ir::CaseMode::sensitive},
                      p.span_from(name_index));
  }
  if (name == "cast" || name == "isof") return parse_type_test(p, name == "cast", name_index);
  if (name == "case") return parse_case(p, name_index);
  if (const auto function = ir::function_from_name(name); function && *function != ir::Function::has) {
    const ArgumentBounds bounds = standard_functions[std::size_t(*function)];
    VOREL_TRY_ASSIGN(auto args, parse_call_args(p, bounds.min, bounds.max));
    return p.add_node(ir::CallExpr{*function, std::move(args),
                                   bounds.unresolved_collation ? std::optional(unresolved()) : std::nullopt},
                      p.span_from(name_index));
  }
  if (name == "any" || name == "all") {
    const RawRange at = p.current_span();
    return std::unexpected(p.syntax(fmt::format("`{}` needs a collection path before it", name), {at.start, at.start}));
  }
  return parse_call_without_ir_form(p, name_index);
}

Result<ir::ExprId> parse_qualified_call(QueryParser& p, std::string_view name, std::size_t name_index) {
  if (const auto member = own_namespace_member(name)) {
    if (const auto method = related_method(*member)) return parse_related_aggregate(p, *method, name_index);
    for (const auto& row : own_functions) {
      if (row.name == *member) return parse_named_args(p, row, name_index);
    }
    if (*member == "collated") {
      VOREL_TRY_CHECK(parse_generic_args(p, true));
      return std::unexpected(
          p.syntax(fmt::format("VorelData.{} has been removed: {}", *member, removed_reason), p.span_from(name_index)));
    }
  }
  if (name.size() >= 4 && equals_ignoring_ascii_case(name.substr(0, 4), "geo.")) {
    VOREL_TRY_CHECK(parse_generic_args(p, false));
    p.defer("a geo function", p.span_from(name_index));
    return p.add_null(p.span_from(name_index));
  }
  return parse_call_without_ir_form(p, name_index);
}

}  // namespace vorel::odata_query
