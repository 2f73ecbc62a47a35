#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/function.hpp>
#include <vorel/ir/ids.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

enum class CompareOp : std::uint8_t { eq, ne, lt, le, gt, ge, not_distinct, distinct };
enum class ArithOp : std::uint8_t { add, sub, mul, div, div_by, mod };
enum class CaseMode : std::uint8_t { sensitive, ascii_insensitive, insensitive };
enum class RegexSyntax : std::uint8_t { ecma_script, java, pcre };
enum class LambdaKind : std::uint8_t { any, all, count };
enum class IntWidth : std::uint8_t { byte, sbyte, int16, int32 };
enum class DbOp : std::uint8_t {
  add, sub, mul, div, round, to_text, to_integer, to_double, to_date, to_date_time, to_time,
};

/// Returns the comparison that holds with its operands swapped: `a < b` is `b > a`.
[[nodiscard]] CompareOp swapped_operands(CompareOp op) noexcept;

/// Returns the word the IR's texts use: "eq", "notdistinct", "ascii-ci", "ecmascript", "totext"...
[[nodiscard]] std::string_view op_name(CompareOp op) noexcept;
[[nodiscard]] std::string_view op_name(ArithOp op) noexcept;
[[nodiscard]] std::string_view op_name(CaseMode mode) noexcept;
[[nodiscard]] std::string_view op_name(RegexSyntax syntax) noexcept;
[[nodiscard]] std::string_view op_name(LambdaKind kind) noexcept;
[[nodiscard]] std::string_view op_name(IntWidth width) noexcept;
[[nodiscard]] std::string_view op_name(DbOp op) noexcept;
/// Returns the database operation with exactly this name ("round"); nothing otherwise.
[[nodiscard]] std::optional<DbOp> db_op_from_name(std::string_view name) noexcept;

struct CollationName {
  enum class Kind : std::uint8_t { codepoint, named, unresolved };
  Kind kind = Kind::codepoint;
  SharedText name;  // named only
  friend bool operator==(const CollationName&, const CollationName&) = default;
};

struct Collation {
  CollationName name;
  CaseMode case_mode = CaseMode::sensitive;
  /// Writes {codepoint}, {unresolved ascii-ci}, {"de_DE" ci}.
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
  friend bool operator==(const Collation&, const Collation&) = default;
};

/// A text folded for comparison: the input itself when folding changed nothing.
class FoldedText {
 public:
  explicit FoldedText(std::string_view input) : input_(input) {}
  FoldedText(std::string_view input, std::string folded) : input_(input), folded_(std::move(folded)) {}
  [[nodiscard]] std::string_view view() const noexcept { return folded_ ? std::string_view(*folded_) : input_; }
  [[nodiscard]] bool is_copy() const noexcept { return folded_.has_value(); }

 private:
  std::string_view input_;
  std::optional<std::string> folded_;
};

/// Folds a text under a case mode: ASCII capitals only, or the full Unicode lowercase.
[[nodiscard]] FoldedText fold_case(CaseMode mode, std::string_view text);

/// A field path from the current row (no variable) or from a lambda's element.
struct FieldRef {
  std::optional<VarId> var;
  std::vector<SharedText> path;
};

/// Correlates a sub-plan with the current row: outer field = inner field.
struct KeyPair {
  SharedText outer;
  SharedText inner;
  std::optional<Collation> collation;
};

struct SubPlan {
  PlanId plan{};
  std::vector<KeyPair> keys;
};

struct LiteralExpr { Value value; };
struct FieldExpr { FieldRef field; };
struct CompareExpr { CompareOp op{}; ExprId lhs{}, rhs{}; std::optional<Collation> collation; };
struct AndExpr { std::vector<ExprId> items; };
struct OrExpr { std::vector<ExprId> items; };
struct NotExpr { ExprId operand{}; };
struct IsNullExpr { ExprId operand{}; };
struct IsTrueExpr { ExprId operand{}; };
struct NegExpr { ExprId operand{}; };
struct ArithExpr { ArithOp op{}; ExprId lhs{}, rhs{}; };
struct InList { std::vector<ExprId> items; };
struct InCollection { ExprId collection{}; };
using InSet = std::variant<InList, InCollection, SubPlan>;
struct InExpr { ExprId needle{}; InSet set; std::optional<Collation> collation; };
struct RegexExpr { ExprId input{}, pattern{}; RegexSyntax syntax{}; CaseMode case_mode{}; };
struct CallExpr { Function func{}; std::vector<ExprId> args; std::optional<Collation> collation; };
struct CaseArm { ExprId when{}, then{}; };
struct CaseExpr { std::vector<CaseArm> arms; };
struct CastExpr { ExprId input{}; IrType to; std::optional<IntWidth> int_width; };
struct IsOfExpr { ExprId input{}; IrType type; };
struct LikeExpr { ExprId input{}, pattern{}; std::optional<Collation> collation; };
struct LambdaPredicate { VarId var{}; ExprId body{}; };
struct LambdaExpr { LambdaKind kind{}; ExprId collection{}; std::optional<LambdaPredicate> predicate; };
struct ExistsExpr { SubPlan sub_plan; };
/// An enum member test written by a front end before typing resolves it.
struct EnumLiteralExpr { SharedText type; std::vector<SharedText> members; };
struct ScalarSubqueryExpr { SubPlan sub_plan; };
struct ParamExpr { ParamId id{}; IrType type; };
struct DatabaseExpr { DbOp op{}; std::vector<ExprId> args; };

enum class ExprKind : std::uint8_t {
  literal, field, compare, and_, or_, not_, is_null, is_true, neg, arith, in, regex, call, case_,
  cast, is_of, like, lambda, exists, enum_literal, scalar_subquery, param, database,
};

/// One node of a scalar expression; operands are ids into the same arena.
class ExprNode {
 public:
  using Storage = std::variant<LiteralExpr, FieldExpr, CompareExpr, AndExpr, OrExpr, NotExpr, IsNullExpr,
                               IsTrueExpr, NegExpr, ArithExpr, InExpr, RegexExpr, CallExpr, CaseExpr, CastExpr,
                               IsOfExpr, LikeExpr, LambdaExpr, ExistsExpr, EnumLiteralExpr, ScalarSubqueryExpr,
                               ParamExpr, DatabaseExpr>;

  template <class T>
    requires std::is_constructible_v<Storage, T&&>
  ExprNode(T&& node) : storage_(std::forward<T>(node)) {}  // NOLINT: nodes convert implicitly

  [[nodiscard]] ExprKind kind() const noexcept { return ExprKind(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept { return std::get_if<T>(&storage_); }
  template <class T>
  [[nodiscard]] T* get_if() noexcept { return std::get_if<T>(&storage_); }

  /// Returns the operand ids in their fixed order.
  [[nodiscard]] std::vector<ExprId> children() const;
  [[nodiscard]] std::size_t child_count() const noexcept;
  /// Returns a copy with the operands replaced in order; nothing when the count differs.
  [[nodiscard]] std::optional<ExprNode> with_children(std::span<const ExprId> ids) const;

  /// Calls `visit(id)` for each operand in order, with `ExprId&` on a mutable node.
  template <class Self, class F>
  static void for_each_child(Self& self, F&& visit);

  /// Returns the sub-plan this node names (Exists, ScalarSubquery, In over a plan), or nothing.
  [[nodiscard]] const SubPlan* sub_plan() const noexcept;
  [[nodiscard]] SubPlan* sub_plan() noexcept;

 private:
  Storage storage_;
};

template <class Self, class F>
void ExprNode::for_each_child(Self& self, F&& visit) {
  std::visit(
      [&](auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, CompareExpr> || std::is_same_v<T, ArithExpr>) {
          visit(node.lhs);
          visit(node.rhs);
        } else if constexpr (std::is_same_v<T, AndExpr> || std::is_same_v<T, OrExpr>) {
          for (auto& id : node.items) visit(id);
        } else if constexpr (std::is_same_v<T, NotExpr> || std::is_same_v<T, IsNullExpr> ||
                             std::is_same_v<T, IsTrueExpr> || std::is_same_v<T, NegExpr>) {
          visit(node.operand);
        } else if constexpr (std::is_same_v<T, CastExpr> || std::is_same_v<T, IsOfExpr>) {
          visit(node.input);
        } else if constexpr (std::is_same_v<T, RegexExpr> || std::is_same_v<T, LikeExpr>) {
          visit(node.input);
          visit(node.pattern);
        } else if constexpr (std::is_same_v<T, CallExpr> || std::is_same_v<T, DatabaseExpr>) {
          for (auto& id : node.args) visit(id);
        } else if constexpr (std::is_same_v<T, InExpr>) {
          visit(node.needle);
          if (auto* list = std::get_if<InList>(&node.set)) {
            for (auto& id : list->items) visit(id);
          } else if (auto* collection = std::get_if<InCollection>(&node.set)) {
            visit(collection->collection);
          }
        } else if constexpr (std::is_same_v<T, CaseExpr>) {
          for (auto& arm : node.arms) {
            visit(arm.when);
            visit(arm.then);
          }
        } else if constexpr (std::is_same_v<T, LambdaExpr>) {
          visit(node.collection);
          if (node.predicate) visit(node.predicate->body);
        }
      },
      self.storage());
}

/// How a node came to be, for messages: unknown, a span of the source text, or a document path.
struct OriginSpan {
  std::uint32_t start = 0;  // offsets past 2^32 - 1 are stored as 4294967295
  std::uint32_t end = 0;
  friend bool operator==(const OriginSpan&, const OriginSpan&) = default;
};
struct OriginPath {
  SharedText path;
  friend bool operator==(const OriginPath&, const OriginPath&) = default;
};
using Origin = std::variant<std::monostate, OriginSpan, OriginPath>;

struct VarInfo {
  SharedText name;
  std::optional<ExprId> bound_by;  // the lambda that declares it
};

}  // namespace vorel::ir
