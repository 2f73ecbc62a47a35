#include <vorel/ir/ir_text.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <vorel/ir/expr_arena.hpp>

#include "text_literal.hpp"
#include "text_tokens.hpp"

namespace vorel::ir::text {
namespace {

using Kind = Token::Kind;
template <class T>
using Read = std::expected<T, TextError>;

std::unexpected<TextError> fail(std::string message, std::size_t offset) {
  return std::unexpected(TextError{std::move(message), offset});
}

std::optional<std::uint32_t> u32_word(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<CompareOp> compare_op(std::string_view word) {
  for (int i = 0; i <= int(CompareOp::distinct); ++i) {
    if (op_name(CompareOp(i)) == word) return CompareOp(i);
  }
  return std::nullopt;
}
std::optional<ArithOp> arith_op(std::string_view word) {
  for (int i = 0; i <= int(ArithOp::mod); ++i) {
    if (op_name(ArithOp(i)) == word) return ArithOp(i);
  }
  return std::nullopt;
}
std::optional<LambdaKind> lambda_kind(std::string_view word) {
  for (int i = 0; i <= int(LambdaKind::count); ++i) {
    if (op_name(LambdaKind(i)) == word) return LambdaKind(i);
  }
  return std::nullopt;
}
std::optional<IntWidth> int_width(std::string_view word) {
  for (int i = 0; i <= int(IntWidth::int32); ++i) {
    if (op_name(IntWidth(i)) == word) return IntWidth(i);
  }
  return std::nullopt;
}
std::optional<CaseMode> case_mode(std::string_view word) {
  for (int i = 0; i <= int(CaseMode::insensitive); ++i) {
    if (op_name(CaseMode(i)) == word) return CaseMode(i);
  }
  return std::nullopt;
}

std::uint32_t clamp32(std::size_t offset) {
  return std::uint32_t(std::min<std::size_t>(offset, std::numeric_limits<std::uint32_t>::max()));
}

class Reader {
 public:
  Reader(ExprArena& arena, std::string_view input, std::vector<Token> tokens)
      : arena_(arena), input_size_(input.size()), tokens_(std::move(tokens)) {}

  Read<ExprId> root() {
    auto id = expr(0);
    if (!id) return id;
    if (pos_ < tokens_.size()) return fail("unexpected trailing input", tokens_[pos_].start);
    return id;
  }

 private:
  [[nodiscard]] const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  [[nodiscard]] bool peek_is(Kind kind) const { return peek() != nullptr && peek()->kind == kind; }
  [[nodiscard]] std::size_t here() const { return pos_ < tokens_.size() ? tokens_[pos_].start : input_size_; }

  Read<const Token*> take() {
    if (pos_ == tokens_.size()) return fail("unexpected end of input", input_size_);
    last_end_ = tokens_[pos_].end;
    return &tokens_[pos_++];
  }
  Read<const Token*> take_word() {
    auto token = take();
    if (!token) return token;
    if ((*token)->kind != Kind::word) return fail("expected a word", (*token)->start);
    return token;
  }
  Read<void> close() {
    auto token = take();
    if (!token) return std::unexpected(std::move(token.error()));
    if ((*token)->kind != Kind::close_paren) return fail("expected `)`", (*token)->start);
    return {};
  }

  Read<ExprId> add(ExprNode node, std::size_t start) {
    auto id = arena_.add_with_origin(std::move(node), OriginSpan{clamp32(start), clamp32(last_end_)});
    if (!id) return fail(id.error().text(), start);
    return *id;
  }

  Read<ExprId> expr(std::size_t level) {
    if (level >= arena_.max_depth()) return fail(ExprError::depth_exceeded(arena_.max_depth()).text(), here());
    auto taken = take();
    if (!taken) return std::unexpected(std::move(taken.error()));
    const Token& token = **taken;
    switch (token.kind) {
      case Kind::reference: return path(token);
      case Kind::open_bracket: return collection(token.start);
      case Kind::open_paren: return form(token.start, level + 1);
      default: {
        auto value = parse_literal(token);
        if (!value) return std::unexpected(std::move(value.error()));
        return add(LiteralExpr{std::move(*value)}, token.start);
      }
    }
  }

  Read<ExprId> path(const Token& token) {
    FieldRef field;
    if (token.var) {
      const auto found = std::find_if(vars_.rbegin(), vars_.rend(), [&](const auto& entry) { return entry.first == *token.var; });
      if (found == vars_.rend()) return fail(fmt::format("unbound variable `%{}`", *token.var), token.start);
      field.var = found->second;
    }
    for (const auto& segment : token.segments) field.path.emplace_back(segment);
    return add(FieldExpr{std::move(field)}, token.start);
  }

  Read<ExprId> collection(std::size_t open) {
    auto head = take_word();
    if (!head) return std::unexpected(std::move(head.error()));
    const Token& word = **head;
    if (!word.text.ends_with(':')) return fail("expected `type:` after `[`", word.start);
    const auto type = parse_type(std::string_view(word.text).substr(0, word.text.size() - 1));
    if (!type) return fail("unknown type", word.start);
    if (type->kind != IrType::Kind::scalar) return fail("collection elements must be scalar", word.start);
    std::vector<Value> items;
    while (true) {
      auto taken = take();
      if (!taken) return std::unexpected(std::move(taken.error()));
      const Token& token = **taken;
      if (token.kind == Kind::close_bracket) break;
      if (token.kind == Kind::open_bracket) return fail("collections do not nest", token.start);
      auto value = parse_literal(token);
      if (!value) return std::unexpected(std::move(value.error()));
      items.push_back(std::move(*value));
    }
    auto made = CollectionValue::make(type->scalar, std::move(items));
    if (!made) return fail(made.error().text(), open);
    return add(LiteralExpr{Value(Value::Storage(std::move(*made)))}, open);
  }

  Read<std::optional<Collation>> collation() {
    if (!peek_is(Kind::open_brace)) return std::nullopt;
    ++pos_;
    auto taken = take();
    if (!taken) return std::unexpected(std::move(taken.error()));
    const Token& token = **taken;
    Collation result;
    if (token.kind == Kind::word && token.text == "codepoint") {
      result.name.kind = CollationName::Kind::codepoint;
    } else if (token.kind == Kind::quoted_name) {
      result.name = CollationName{CollationName::Kind::named, SharedText(token.text)};
    } else if (token.kind == Kind::word && token.text == "unresolved") {
      result.name.kind = CollationName::Kind::unresolved;
    } else {
      return fail("expected `codepoint`, `unresolved` or a quoted collation name", token.start);
    }
    if (result.name.kind != CollationName::Kind::unresolved && peek_is(Kind::word)) {
      const Token& mode = tokens_[pos_++];
      const auto parsed = case_mode(mode.text);
      if (!parsed) return fail("unknown case mode", mode.start);
      result.case_mode = *parsed;
    }
    auto end = take();
    if (!end) return std::unexpected(std::move(end.error()));
    if ((*end)->kind != Kind::close_brace) return fail("expected `}`", (*end)->start);
    return result;
  }

  // Reads operands until ")", which it takes.
  Read<std::vector<ExprId>> operands(std::size_t level) {
    std::vector<ExprId> ids;
    while (true) {
      if (pos_ == tokens_.size()) return fail("unexpected end of input", input_size_);
      if (peek_is(Kind::close_paren)) {
        last_end_ = tokens_[pos_++].end;
        return ids;
      }
      auto id = expr(level);
      if (!id) return std::unexpected(std::move(id.error()));
      ids.push_back(*id);
    }
  }
  Read<std::vector<ExprId>> exactly(std::size_t count, std::size_t level, std::size_t head) {
    auto ids = operands(level);
    if (ids && ids->size() != count) return fail(fmt::format("expected {} operand(s), found {}", count, ids->size()), head);
    return ids;
  }

  Read<SharedText> name_token(std::string_view message, bool identifier_only) {
    auto taken = take();
    if (!taken) return std::unexpected(std::move(taken.error()));
    const Token& token = **taken;
    if (token.kind == Kind::quoted_name) return SharedText(token.text);
    if (token.kind == Kind::word && (!identifier_only || is_identifier(token.text))) return SharedText(token.text);
    return fail(std::string(message), token.start);
  }

  Read<SubPlan> sub_plan() {
    auto taken = take();
    if (!taken) return std::unexpected(std::move(taken.error()));
    const Token& word = **taken;
    std::optional<std::uint32_t> number;
    if (word.kind == Kind::word && word.text.starts_with("plan#")) number = u32_word(std::string_view(word.text).substr(5));
    if (!number) return fail("expected plan#N", word.start);
    SubPlan result{PlanId(*number), {}};
    while (peek_is(Kind::open_paren)) {
      ++pos_;
      auto on = take();
      if (!on) return std::unexpected(std::move(on.error()));
      if ((*on)->kind != Kind::word || (*on)->text != "on") return fail("expected `(on outer inner)`", (*on)->start);
      auto outer = name_token("expected a name", false);
      if (!outer) return std::unexpected(std::move(outer.error()));
      auto inner = name_token("expected a name", false);
      if (!inner) return std::unexpected(std::move(inner.error()));
      auto pair_collation = collation();
      if (!pair_collation) return std::unexpected(std::move(pair_collation.error()));
      if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
      result.keys.push_back(KeyPair{std::move(*outer), std::move(*inner), std::move(*pair_collation)});
    }
    return result;
  }

  Read<ExprId> form(std::size_t start, std::size_t level) {
    auto head_token = take_word();
    if (!head_token) return std::unexpected(std::move(head_token.error()));
    const Token& head = **head_token;
    const std::string_view word = head.text;

    if (auto op = compare_op(word)) {
      auto coll = collation();
      if (!coll) return std::unexpected(std::move(coll.error()));
      auto ids = exactly(2, level, head.start);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return add(CompareExpr{*op, (*ids)[0], (*ids)[1], std::move(*coll)}, start);
    }
    if (word == "and" || word == "or") {
      auto ids = operands(level);
      if (!ids) return std::unexpected(std::move(ids.error()));
      if (word == "and") return add(AndExpr{std::move(*ids)}, start);
      return add(OrExpr{std::move(*ids)}, start);
    }
    if (word == "not" || word == "isnull" || word == "istrue" || word == "neg") {
      auto ids = exactly(1, level, head.start);
      if (!ids) return std::unexpected(std::move(ids.error()));
      const ExprId operand = (*ids)[0];
      if (word == "not") return add(NotExpr{operand}, start);
      if (word == "isnull") return add(IsNullExpr{operand}, start);
      if (word == "istrue") return add(IsTrueExpr{operand}, start);
      return add(NegExpr{operand}, start);
    }
    if (auto op = arith_op(word)) {
      auto ids = exactly(2, level, head.start);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return add(ArithExpr{*op, (*ids)[0], (*ids)[1]}, start);
    }
    if (word == "in") return in(start, level);
    if (word == "regex") return regex(start, level, head.start);
    if (word == "like") {
      auto coll = collation();
      if (!coll) return std::unexpected(std::move(coll.error()));
      auto ids = exactly(2, level, head.start);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return add(LikeExpr{(*ids)[0], (*ids)[1], std::move(*coll)}, start);
    }
    if (word == "case") return case_(start, level);
    if (word == "cast" || word == "isof") return cast(start, level, head.start, word == "cast");
    if (auto kind = lambda_kind(word)) return lambda(*kind, start, level);
    if (word == "exists" || word == "subquery") {
      auto sub = sub_plan();
      if (!sub) return std::unexpected(std::move(sub.error()));
      if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
      if (word == "exists") return add(ExistsExpr{std::move(*sub)}, start);
      return add(ScalarSubqueryExpr{std::move(*sub)}, start);
    }
    if (word == "enummember") return enum_member(start);
    if (word == "param") return param(start);
    if (word == "db") {
      auto op_word = take_word();
      if (!op_word) return std::unexpected(std::move(op_word.error()));
      const auto op = db_op_from_name((*op_word)->text);
      if (!op) return fail("unknown database operation", (*op_word)->start);
      auto ids = operands(level);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return add(DatabaseExpr{*op, std::move(*ids)}, start);
    }
    if (const auto function = function_from_name(word); function && function_name(*function) == word) {
      auto coll = collation();
      if (!coll) return std::unexpected(std::move(coll.error()));
      auto ids = operands(level);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return add(CallExpr{*function, std::move(*ids), std::move(*coll)}, start);
    }
    return fail(fmt::format("unknown form `{}`", word), head.start);
  }

  Read<ExprId> in(std::size_t start, std::size_t level) {
    auto coll = collation();
    if (!coll) return std::unexpected(std::move(coll.error()));
    auto needle = expr(level);
    if (!needle) return needle;
    InSet set;
    if (peek_is(Kind::open_paren)) {
      ++pos_;
      auto kind = take_word();
      if (!kind) return std::unexpected(std::move(kind.error()));
      const Token& word = **kind;
      if (word.text == "list") {
        auto ids = operands(level);
        if (!ids) return std::unexpected(std::move(ids.error()));
        set = InList{std::move(*ids)};
      } else if (word.text == "collection") {
        auto ids = exactly(1, level, word.start);
        if (!ids) return std::unexpected(std::move(ids.error()));
        set = InCollection{(*ids)[0]};
      } else {
        return fail("expected `list` or `collection`", word.start);
      }
    } else {
      auto sub = sub_plan();
      if (!sub) return std::unexpected(std::move(sub.error()));
      set = std::move(*sub);
    }
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    return add(InExpr{*needle, std::move(set), std::move(*coll)}, start);
  }

  Read<ExprId> regex(std::size_t start, std::size_t level, std::size_t head) {
    auto flavour = take_word();
    if (!flavour) return std::unexpected(std::move(flavour.error()));
    std::optional<RegexSyntax> syntax;
    for (int i = 0; i <= int(RegexSyntax::pcre); ++i) {
      if (op_name(RegexSyntax(i)) == (*flavour)->text) syntax = RegexSyntax(i);
    }
    if (!syntax) return fail("expected `ecmascript`, `java` or `pcre`", (*flavour)->start);
    auto mode_word = take_word();
    if (!mode_word) return std::unexpected(std::move(mode_word.error()));
    const auto mode = case_mode((*mode_word)->text);
    if (!mode) return fail("unknown case mode", (*mode_word)->start);
    auto ids = exactly(2, level, head);
    if (!ids) return std::unexpected(std::move(ids.error()));
    return add(RegexExpr{(*ids)[0], (*ids)[1], *syntax, *mode}, start);
  }

  Read<ExprId> case_(std::size_t start, std::size_t level) {
    std::vector<CaseArm> arms;
    while (peek_is(Kind::open_paren)) {
      ++pos_;
      auto when = take();
      if (!when) return std::unexpected(std::move(when.error()));
      if ((*when)->kind != Kind::word || (*when)->text != "when") return fail("expected `when`", (*when)->start);
      auto ids = exactly(2, level, (*when)->start);
      if (!ids) return std::unexpected(std::move(ids.error()));
      arms.push_back(CaseArm{(*ids)[0], (*ids)[1]});
    }
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    return add(CaseExpr{std::move(arms)}, start);
  }

  Read<ExprId> cast(std::size_t start, std::size_t level, std::size_t head, bool is_cast) {
    auto type_word = take_word();
    if (!type_word) return std::unexpected(std::move(type_word.error()));
    const std::string_view word = (*type_word)->text;
    std::optional<IrType> type;
    std::optional<IntWidth> width;
    if (is_cast) {
      if ((width = int_width(word))) {
        type = IrType::of(ScalarType::of(ScalarKind::int64));
      } else if (word.starts_with("collection<") && word.ends_with('>') &&
                 (width = int_width(word.substr(11, word.size() - 12)))) {
        type = IrType::collection_of(ScalarType::of(ScalarKind::int64));
      }
    }
    if (!type) type = parse_type(word);
    if (!type) return fail("unknown type", (*type_word)->start);
    auto ids = exactly(1, level, head);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (is_cast) return add(CastExpr{(*ids)[0], std::move(*type), width}, start);
    return add(IsOfExpr{(*ids)[0], std::move(*type)}, start);
  }

  Read<ExprId> lambda(LambdaKind kind, std::size_t start, std::size_t level) {
    auto source = expr(level);
    if (!source) return source;
    if (pos_ == tokens_.size()) return fail("unexpected end of input", input_size_);
    if (peek_is(Kind::close_paren)) {
      last_end_ = tokens_[pos_++].end;
      return add(LambdaExpr{kind, *source, std::nullopt}, start);
    }
    const Token& name = tokens_[pos_];
    const bool is_name = name.kind == Kind::quoted_name || (name.kind == Kind::word && is_identifier(name.text));
    if (!is_name) return fail("expected a variable name", name.start);
    ++pos_;
    auto var = arena_.add_var(SharedText(name.text));
    if (!var) return fail(var.error().text(), name.start);
    vars_.emplace_back(name.text, *var);
    auto body = expr(level);
    vars_.pop_back();
    if (!body) return body;
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    return add(LambdaExpr{kind, *source, LambdaPredicate{*var, *body}}, start);
  }

  Read<ExprId> enum_member(std::size_t start) {
    auto type = take_word();
    if (!type) return std::unexpected(std::move(type.error()));
    EnumLiteralExpr node{SharedText((*type)->text), {}};
    while (true) {
      if (pos_ == tokens_.size()) return fail("unexpected end of input", input_size_);
      if (peek_is(Kind::close_paren)) {
        last_end_ = tokens_[pos_++].end;
        break;
      }
      auto member = name_token("expected a member name", true);
      if (!member) return std::unexpected(std::move(member.error()));
      node.members.push_back(std::move(*member));
    }
    return add(std::move(node), start);
  }

  Read<ExprId> param(std::size_t start) {
    auto number_word = take_word();
    if (!number_word) return std::unexpected(std::move(number_word.error()));
    const auto number = u32_word((*number_word)->text);
    if (!number) return fail("expected a parameter number", (*number_word)->start);
    auto type_word = take_word();
    if (!type_word) return std::unexpected(std::move(type_word.error()));
    auto type = parse_type((*type_word)->text);
    if (!type) return fail("unknown type", (*type_word)->start);
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    return add(ParamExpr{ParamId(*number), std::move(*type)}, start);
  }

  ExprArena& arena_;
  std::size_t input_size_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  std::size_t last_end_ = 0;
  std::vector<std::pair<std::string, VarId>> vars_;
};

}  // namespace

std::expected<ExprId, TextError> parse_values(ExprArena& arena, std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return Reader(arena, text, std::move(*tokens)).root();
}

}  // namespace vorel::ir::text
