#pragma once
// The condition tree of a rule: what the rule parser builds from a condition text and what the
// model build builds directly from definition criteria.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/rules/box.hpp>

namespace vorel::rules {

using ir::SharedText;

/// One resolved navigation step. Without `via` it follows the current entity's own foreign key
/// `key` to the one row it refers to; with `via` it reaches the rows of entity `via` whose
/// foreign key `key` refers to the current row.
struct RelationStep {
  std::optional<SharedText> via;
  SharedText key;

  [[nodiscard]] static RelationStep reference(SharedText key) { return RelationStep{std::nullopt, std::move(key)}; }
  [[nodiscard]] static RelationStep children(SharedText entity, SharedText key) {
    return RelationStep{std::move(entity), std::move(key)};
  }
  [[nodiscard]] bool reaches_many() const noexcept { return via.has_value(); }
  friend bool operator==(const RelationStep&, const RelationStep&) = default;
};

/// An image of a written record.
enum class Record : std::uint8_t { stored, submitted, merged };

/// Where a path, count, aggregate or quantifier starts.
struct RecordRef {
  enum class Kind : std::uint8_t { own, image, element };
  Kind kind = Kind::own;
  Record image = Record::stored;  // kind image only

  [[nodiscard]] static RecordRef own() { return {}; }
  [[nodiscard]] static RecordRef of(Record record) { return RecordRef{Kind::image, record}; }
  [[nodiscard]] static RecordRef element() { return RecordRef{Kind::element, Record::stored}; }
  friend bool operator==(const RecordRef&, const RecordRef&) = default;
};

enum class CompareOp : std::uint8_t { eq, ne, gt, ge, lt, le };
enum class ArithOp : std::uint8_t { add, sub, mul, div, divby, mod };
enum class AggFn : std::uint8_t { sum, min, max, average, count };

/// The builtin functions, in the order of their ids; `has` is the enumeration-flags test.
enum class BuiltinFn : std::uint8_t {
  concat, contains, startswith, endswith, indexof, length, substring, hassubset, hassubsequence,
  tolower, toupper, trim, date, time, year, month, day, hour, minute, second, fractionalseconds,
  totaloffsetminutes, totalseconds, now, mindatetime, maxdatetime, ceiling, floor, round, has,
};

/// A node of a condition tree. Every node owns its children; copying copies the subtree and
/// shares the names.
struct Cond {
  struct Const { ir::Value value; friend bool operator==(const Const&, const Const&) = default; };
  struct Path {
    std::vector<RelationStep> nav;
    SharedText prop;
    RecordRef source;
    friend bool operator==(const Path&, const Path&) = default;
  };
  struct Count {
    std::vector<RelationStep> nav;
    RecordRef source;
    friend bool operator==(const Count&, const Count&) = default;
  };
  struct Aggregate {
    AggFn func = AggFn::count;
    std::vector<RelationStep> nav;
    std::optional<SharedText> field;
    std::optional<Box<Cond>> filter;
    RecordRef source;
    friend bool operator==(const Aggregate&, const Aggregate&) = default;
  };
  struct Quantifier {
    bool all = false;
    std::vector<RelationStep> nav;
    Box<Cond> body;
    RecordRef source;
    friend bool operator==(const Quantifier&, const Quantifier&) = default;
  };
  struct Not { Box<Cond> operand; friend bool operator==(const Not&, const Not&) = default; };
  struct And { std::vector<Cond> members; friend bool operator==(const And&, const And&) = default; };
  struct Or { std::vector<Cond> members; friend bool operator==(const Or&, const Or&) = default; };
  struct Compare {
    CompareOp op = CompareOp::eq;
    Box<Cond> lhs;
    Box<Cond> rhs;
    friend bool operator==(const Compare&, const Compare&) = default;
  };
  struct In {
    Box<Cond> value;
    std::vector<Cond> list;
    friend bool operator==(const In&, const In&) = default;
  };
  struct Arith {
    ArithOp op = ArithOp::add;
    Box<Cond> lhs;
    Box<Cond> rhs;
    friend bool operator==(const Arith&, const Arith&) = default;
  };
  struct Neg { Box<Cond> operand; friend bool operator==(const Neg&, const Neg&) = default; };
  struct Case {
    Box<Cond> cond;
    Box<Cond> then;
    std::optional<Box<Cond>> otherwise;
    friend bool operator==(const Case&, const Case&) = default;
  };
  struct MatchesPattern {
    Box<Cond> value;
    std::string pattern;  // as written; compiled later
    friend bool operator==(const MatchesPattern&, const MatchesPattern&) = default;
  };
  struct Func {
    BuiltinFn func = BuiltinFn::concat;
    std::vector<Cond> args;
    friend bool operator==(const Func&, const Func&) = default;
  };
  struct UserId { friend bool operator==(const UserId&, const UserId&) = default; };
  struct HasRole { std::string name; friend bool operator==(const HasRole&, const HasRole&) = default; };
  struct Operation { friend bool operator==(const Operation&, const Operation&) = default; };
  struct WasSent { SharedText name; friend bool operator==(const WasSent&, const WasSent&) = default; };
  struct Header { std::string name; friend bool operator==(const Header&, const Header&) = default; };  // ASCII lower case
  struct ClientAddress { friend bool operator==(const ClientAddress&, const ClientAddress&) = default; };
  struct RequestTime { friend bool operator==(const RequestTime&, const RequestTime&) = default; };
  struct Claim { std::string name; friend bool operator==(const Claim&, const Claim&) = default; };
  struct Context { std::string name; friend bool operator==(const Context&, const Context&) = default; };
  struct UserAttribute {
    std::string name;
    friend bool operator==(const UserAttribute&, const UserAttribute&) = default;
  };

  /// The 25 kinds in their declared order.
  using Node = std::variant<Const, Path, Count, Aggregate, Quantifier, Not, And, Or, Compare, In, Arith, Neg,
                            Case, MatchesPattern, Func, UserId, HasRole, Operation, WasSent, Header,
                            ClientAddress, RequestTime, Claim, Context, UserAttribute>;
  Node node;

  template <class Kind>
  [[nodiscard]] const Kind* get_if() const noexcept { return std::get_if<Kind>(&node); }
  template <class Kind>
  [[nodiscard]] bool is() const noexcept { return std::holds_alternative<Kind>(node); }

  friend bool operator==(const Cond& a, const Cond& b) { return a.node == b.node; }
};

/// Returns a literal node.
[[nodiscard]] Cond make_const(ir::Value value);
/// Returns the comparison node that owns both operands.
[[nodiscard]] Cond make_compare(CompareOp op, Cond lhs, Cond rhs);
/// Returns the negation node that owns its operand.
[[nodiscard]] Cond make_not(Cond operand);

/// Appends, in order of first appearance, each request-context name the tree reads that `names`
/// does not yet hold.
void collect_context_names(const Cond& tree, std::vector<std::string>& names);

}  // namespace vorel::rules
