// Binary operators by precedence climbing, the prefix operators - and not, the postfix has and in.
#include <array>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

enum class Op : std::uint8_t { or_, and_, eq, ne, gt, ge, lt, le, add, sub, mul, div, div_by, mod };

struct BinaryOperator {
  std::string_view name;
  Op op;
  unsigned precedence;
};

constexpr std::array<BinaryOperator, 14> binary_operators{{
    {"or", Op::or_, 1}, {"and", Op::and_, 2}, {"eq", Op::eq, 3}, {"ne", Op::ne, 3}, {"gt", Op::gt, 4},
    {"ge", Op::ge, 4}, {"lt", Op::lt, 4}, {"le", Op::le, 4}, {"add", Op::add, 5}, {"sub", Op::sub, 5},
    {"mul", Op::mul, 6}, {"div", Op::div, 6}, {"divby", Op::div_by, 6}, {"mod", Op::mod, 6},
}};

const BinaryOperator* binary_operator_at(const QueryParser& p) {
  for (const auto& candidate : binary_operators) {
    if (p.is_word(candidate.name)) return &candidate;
  }
  return nullptr;
}

ir::Collation unresolved() { return ir::Collation{.name = {.kind = ir::CollationName::Kind::unresolved}}; }

// An operator word needs whitespace on both sides; consumes it.
[[nodiscard]] Unit consume_operator(QueryParser& p) {
  const Token& token = *p.peek();
  if (p.touches_previous()) {
    const RawRange at = p.token_span(token);
    return std::unexpected(p.syntax("expected whitespace before the operator", {at.start, at.start}));
  }
  p.advance();
  if (p.peek() && p.touches_previous()) {
    const RawRange at = p.token_span(token);
    return std::unexpected(p.syntax("expected whitespace after the operator", {at.end, at.end}));
  }
  return {};
}

[[nodiscard]] Result<ir::ExprId> build_binary(QueryParser& p, Op op, ir::ExprId lhs, ir::ExprId rhs, RawRange span) {
  switch (op) {
    case Op::eq:
    case Op::ne: {
      const bool left_null = p.is_null_literal(lhs), right_null = p.is_null_literal(rhs);
      if (left_null != right_null) {
        VOREL_TRY_ASSIGN(const ir::ExprId is_null, p.add_node(ir::IsNullExpr{left_null ? rhs : lhs}, span));
        // The null literal itself stays behind as an unused root; it still counts as a node.
        if (op == Op::eq) return is_null;
        return p.add_node(ir::NotExpr{is_null}, span);
      }
      const auto compare_op = op == Op::eq ? ir::CompareOp::not_distinct : ir::CompareOp::distinct;
      return p.add_node(ir::CompareExpr{compare_op, lhs, rhs, unresolved()}, span);
    }
    case Op::gt:
    case Op::ge:
    case Op::lt:
    case Op::le: {
      const auto compare_op = op == Op::gt   ? ir::CompareOp::gt
                              : op == Op::ge ? ir::CompareOp::ge
                              : op == Op::lt ? ir::CompareOp::lt
                                             : ir::CompareOp::le;
      VOREL_TRY_ASSIGN(const ir::ExprId compare, p.add_node(ir::CompareExpr{compare_op, lhs, rhs, unresolved()}, span));
      return p.add_node(ir::IsTrueExpr{compare}, span);
    }
    default: {
      static constexpr ir::ArithOp arith[] = {ir::ArithOp::add, ir::ArithOp::sub, ir::ArithOp::mul,
                                              ir::ArithOp::div, ir::ArithOp::div_by, ir::ArithOp::mod};
      return p.add_node(ir::ArithExpr{arith[unsigned(op) - unsigned(Op::add)], lhs, rhs}, span);
    }
  }
}

[[nodiscard]] Result<ir::ExprId> build_and_or(QueryParser& p, Op op, std::vector<ir::ExprId> items, RawRange span) {
  items.shrink_to_fit();
  if (op == Op::and_) return p.add_node(ir::AndExpr{std::move(items)}, span);
  return p.add_node(ir::OrExpr{std::move(items)}, span);
}

bool is_literal_item(const QueryParser& p, std::size_t ahead) {
  const Token* token = p.peek(ahead);
  if (!token) return false;
  if (unsigned(token->kind) >= 16 && unsigned(token->kind) <= 23) return true;
  if (token->kind != TokenKind::name) return false;
  const std::string_view word = p.text_of(*token);
  return equals_ignoring_ascii_case(word, "true") || equals_ignoring_ascii_case(word, "false") || word == "null" ||
         word == "INF" || word == "NaN";
}

// Looks ahead for "(" literal ("," literal)* ")" or "()".
bool literal_list_follows(const QueryParser& p) {
  if (!p.is(TokenKind::left_paren)) return false;
  std::size_t ahead = 1;
  if (p.is(TokenKind::right_paren, ahead)) return true;
  while (true) {
    if (!is_literal_item(p, ahead)) return false;
    ++ahead;
    if (p.is(TokenKind::right_paren, ahead)) return true;
    if (!p.is(TokenKind::comma, ahead)) return false;
    ++ahead;
  }
}

[[nodiscard]] Result<ir::ExprId> build_in(QueryParser& p, ir::ExprId needle, std::vector<ir::ExprId> items, RawRange span) {
  std::optional<ir::ExprId> needle_copy;
  if (std::any_of(items.begin(), items.end(), [&](ir::ExprId item) { return p.is_null_literal(item); })) {
    auto copied = p.arena.copy(needle);
    if (!copied) return std::unexpected(p.syntax(copied.error().text(), span));
    needle_copy = *copied;
  }
  VOREL_TRY_ASSIGN(const ir::ExprId in,
                   p.add_node(ir::InExpr{needle, ir::InList{std::move(items)}, unresolved()}, span));
  VOREL_TRY_ASSIGN(const ir::ExprId is_true, p.add_node(ir::IsTrueExpr{in}, span));
  if (!needle_copy) return is_true;
  VOREL_TRY_ASSIGN(const ir::ExprId is_null, p.add_node(ir::IsNullExpr{*needle_copy}, span));
  return p.add_node(ir::OrExpr{{is_true, is_null}}, span);
}

[[nodiscard]] Result<ir::ExprId> parse_in(QueryParser& p, ir::ExprId needle, std::size_t first) {
  if (p.is(TokenKind::left_bracket)) {
    RawRange array_span;
    VOREL_TRY_ASSIGN(auto items, parse_array(p, &array_span));
    const bool all_literals = std::all_of(items.begin(), items.end(), [&](ir::ExprId item) {
      return p.arena.node(item).kind() == ir::ExprKind::literal;
    });
    if (all_literals) return build_in(p, needle, std::move(items), p.span_from(first));
    p.defer("an array of expressions", p.span_from(first));
    return p.add_null(p.span_from(first));
  }
  if (literal_list_follows(p)) {
    VOREL_TRY_CHECK(p.enter());
    p.advance();
    std::vector<ir::ExprId> items;
    if (!p.is(TokenKind::right_paren)) {
      while (true) {
        VOREL_TRY_CHECK(p.check_list_item(items.size()));
        VOREL_TRY_ASSIGN(auto next, parse_primary(p));
        items.push_back(std::move(next));
        if (!p.is(TokenKind::comma)) break;
        p.advance();
      }
    }
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`,` or `)`"));
    p.leave();
    return build_in(p, needle, std::move(items), p.span_from(first));
  }
  VOREL_TRY_ASSIGN(const ir::ExprId collection, parse_primary(p));
  const RawRange span = p.span_from(first);
  VOREL_TRY_ASSIGN(const ir::VarId variable, p.declare_variable("$in", span));
  VOREL_TRY_ASSIGN(const ir::ExprId element, p.add_node(ir::FieldExpr{ir::FieldRef{variable, {}}}, span));
  VOREL_TRY_ASSIGN(const ir::ExprId compare,
                   p.add_node(ir::CompareExpr{ir::CompareOp::not_distinct, needle, element, unresolved()}, span));
  return p.add_node(ir::LambdaExpr{ir::LambdaKind::any, collection, ir::LambdaPredicate{variable, compare}}, span);
}

[[nodiscard]] Result<ir::ExprId> parse_has(QueryParser& p, ir::ExprId left, std::size_t first) {
  ir::ExprId right{};
  if (p.is(TokenKind::string)) {
    const Token& token = p.advance();
    p.defer("an enumeration literal without a type name", p.token_span(token));
    VOREL_TRY_ASSIGN(right, p.add_null(p.token_span(token)));
  } else if (p.is(TokenKind::prefixed_literal)) {
    const std::string_view literal = p.text_of(*p.peek());
    const std::string_view prefix = literal.substr(0, literal.find('\''));
    if (prefix.find('.') == std::string_view::npos || equals_ignoring_ascii_case(prefix, "geometry") ||
        equals_ignoring_ascii_case(prefix, "geography")) {
      return std::unexpected(p.expected("an enumeration literal"));
    }
    VOREL_TRY_ASSIGN(right, parse_primary(p));
  } else {
    return std::unexpected(p.expected("an enumeration literal"));
  }
  return p.add_node(ir::CallExpr{ir::Function::has, {left, right}, std::nullopt}, p.span_from(first));
}

}  // namespace

Result<ir::ExprId> parse_expression(QueryParser& p) { return parse_binary_chain(p, 0); }

Result<ir::ExprId> parse_binary_chain(QueryParser& p, unsigned min_precedence) {
  const std::size_t first = p.cursor;
  VOREL_TRY_ASSIGN(ir::ExprId left, parse_operand(p));
  std::optional<Op> run_op;
  std::vector<ir::ExprId> run;
  while (const BinaryOperator* op = binary_operator_at(p)) {
    if (op->precedence < min_precedence) break;
    VOREL_TRY_CHECK(consume_operator(p));
    VOREL_TRY_ASSIGN(const ir::ExprId right, parse_binary_chain(p, op->precedence + 1));
    if (op->op == Op::and_ || op->op == Op::or_) {
      if (run_op && *run_op == op->op) {
        run.push_back(right);
      } else {
        if (run_op) {
          VOREL_TRY_ASSIGN(left, build_and_or(p, *run_op, std::move(run), p.span_from(first)));
        }
        run_op = op->op;
        run = {left, right};
      }
    } else {
      VOREL_TRY_ASSIGN(left, build_binary(p, op->op, left, right, p.span_from(first)));
    }
  }
  if (run_op) return build_and_or(p, *run_op, std::move(run), p.span_from(first));
  return left;
}

Result<ir::ExprId> parse_operand(QueryParser& p) {
  const std::size_t first = p.cursor;
  if (p.is(TokenKind::minus)) {
    VOREL_TRY_CHECK(p.enter());
    p.advance();
    VOREL_TRY_ASSIGN(const ir::ExprId operand, parse_operand(p));
    p.leave();
    return p.add_node(ir::NegExpr{operand}, p.span_from(first));
  }
  if (p.is_word("not") && !(p.is(TokenKind::left_paren, 1) && p.peek(1)->start == p.peek()->end)) {
    VOREL_TRY_CHECK(p.enter());
    const Token& word = p.advance();
    if (p.at_end()) return std::unexpected(p.expected("an expression after `not`"));
    if (p.touches_previous()) {
      const RawRange at = p.token_span(word);
      return std::unexpected(p.syntax("expected whitespace after `not`", {at.end, at.end}));
    }
    VOREL_TRY_ASSIGN(const ir::ExprId operand, parse_operand(p));
    p.leave();
    return p.add_node(ir::NotExpr{operand}, p.span_from(first));
  }
  VOREL_TRY_ASSIGN(ir::ExprId left, parse_primary(p));
  while (p.is_word("has") || p.is_word("in")) {
    const bool is_in = p.is_word("in");
    VOREL_TRY_CHECK(consume_operator(p));
    VOREL_TRY_ASSIGN(left, is_in ? parse_in(p, left, first) : parse_has(p, left, first));
  }
  return left;
}

}  // namespace vorel::odata_query
