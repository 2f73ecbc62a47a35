#pragma once
// Filters written as JSON trees ("criteria" of a /$query body): the operator table, the decoded
// tree, and the decoder that names its first fault with a JSON pointer.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::odata_query {

enum class CriteriaOp : std::uint8_t {
  and_, or_, not_, eq, ne, gt, ge, lt, le, between, in, contains, startswith, endswith, like, blank,
  any, all, via,
};

/// Which members an operator takes.
enum class CriteriaShape : std::uint8_t {
  list = 0, negation = 1, comparison = 2, range = 3, membership = 4, text_function = 5, pattern = 6,
  blank_test = 7, navigation = 8,
};

enum class CriteriaGroup : std::uint8_t { logical = 0, equality = 1, ordering = 2, text = 3, quantifier = 4, navigation = 5 };

struct CriteriaOperator {
  std::string_view name;        // as written in "op"
  std::string_view odata_name;  // as written in $filter text
  CriteriaShape shape;
  CriteriaGroup group;
  CriteriaOp op;
};

/// Returns the 19 operators in table order.
[[nodiscard]] std::span<const CriteriaOperator> criteria_operators() noexcept;
/// Returns the operator called exactly `name` (case matters), or nullptr.
[[nodiscard]] const CriteriaOperator* find_criteria_operator(std::string_view name) noexcept;
/// Returns the table row of `op`.
[[nodiscard]] const CriteriaOperator& criteria_operator(CriteriaOp op) noexcept;

/// A JSON literal; a number keeps the text the body wrote ("1.50" stays "1.50").
struct CriteriaLiteral {
  enum class Kind : std::uint8_t { null, boolean, number, string };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // number text or string value

  friend bool operator==(const CriteriaLiteral&, const CriteriaLiteral&) = default;
};

/// The name of another property of the same entity, compared in place of a literal.
struct CriteriaOther {
  std::string name;
  friend bool operator==(const CriteriaOther&, const CriteriaOther&) = default;
};

using CriteriaOperand = std::variant<CriteriaLiteral, CriteriaOther>;

struct CriteriaNode;

struct CriteriaList {  // and, or
  std::vector<CriteriaNode> args;
};
struct CriteriaNot {
  std::unique_ptr<CriteriaNode> arg;
};
struct CriteriaComparison {  // eq..le, contains, startswith, endswith
  std::string field;
  CriteriaOperand operand;
};
struct CriteriaRange {  // between
  std::string field;
  CriteriaLiteral lower;
  bool lower_exclusive = false;  // given as "gt"
  CriteriaLiteral upper;
  bool upper_exclusive = false;  // given as "lt"
};
struct CriteriaMembership {  // in
  std::string field;
  std::vector<CriteriaLiteral> values;
};
struct CriteriaPattern {  // like
  std::string field;
  CriteriaLiteral pattern;
};
struct CriteriaBlank {
  std::string field;
};
struct CriteriaNavigation {  // any, all, via
  std::string navigation;
  std::unique_ptr<CriteriaNode> where;
};

/// One decoded node: the operator and the members its shape holds.
struct CriteriaNode {
  CriteriaOp op = CriteriaOp::and_;
  std::variant<CriteriaList, CriteriaNot, CriteriaComparison, CriteriaRange, CriteriaMembership, CriteriaPattern,
               CriteriaBlank, CriteriaNavigation>
      body;
};

/// The first fault of a criteria tree: the JSON pointer of the member at fault (empty for the
/// root node) and the message.
struct CriteriaError {
  std::string pointer;
  std::string message;
};

/// Decodes `value`, found at `pointer` (empty for the body's "criteria"), into a criteria tree.
[[nodiscard]] std::expected<CriteriaNode, CriteriaError> decode_criteria(const platform::Json& value,
                                                                         std::string pointer = {});

/// Appends "/" and `segment` to a JSON pointer, "~" written "~0" and "/" written "~1".
void push_path_segment(std::string& pointer, std::string_view segment);

}  // namespace vorel::odata_query
