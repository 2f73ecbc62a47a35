#pragma once
// Criteria trees as percent-encoded $filter text, with a source map from byte ranges of that
// text back to the JSON pointers of the members that printed them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata_query/criteria.hpp>

namespace vorel::odata_query {

/// What the printer needs to know about the service; read-only.
class CriteriaResolver {
 public:
  virtual ~CriteriaResolver() = default;
  /// Returns the scalar type of a property of an entity set, or nullopt when either is unknown.
  [[nodiscard]] virtual std::optional<ir::ScalarType> property_type(std::string_view entity_set,
                                                                    std::string_view property) const = 0;
  /// Returns the entity set a navigation property leads to, or nullopt.
  [[nodiscard]] virtual std::optional<std::string> navigation_target(std::string_view entity_set,
                                                                     std::string_view navigation) const = 0;
  /// Returns the name of a key property of an entity set, or nullopt.
  [[nodiscard]] virtual std::optional<std::string> key_property(std::string_view entity_set) const = 0;
};

/// How a record was reached from its parent: the root, a member, or an element of a member.
struct CriteriaSegment {
  enum class Kind : std::uint8_t { root, member, indexed };
  Kind kind = Kind::root;
  std::string_view member;  // one of the fixed member names
  std::size_t index = 0;    // indexed only

  static CriteriaSegment root() { return {}; }
  static CriteriaSegment of(std::string_view member) { return {Kind::member, member, 0}; }
  static CriteriaSegment at(std::string_view member, std::size_t index) { return {Kind::indexed, member, index}; }
};

struct CriteriaRecord {
  CriteriaSegment segment;
  std::size_t start = 0;  // byte offsets in the printed text
  std::size_t end = 0;
  std::optional<std::size_t> parent;
};

struct CriteriaSourceMap {
  std::vector<CriteriaRecord> records;  // parents before their children
};

/// The state of one printing: the text so far, its source map and the record open now.
struct CriteriaPrinter {
  explicit CriteriaPrinter(const CriteriaResolver& resolver) : resolver(&resolver) {}

  std::string text;
  CriteriaSourceMap map;
  std::optional<std::size_t> current;
  const CriteriaResolver* resolver;
};

/// Where bare names in a node resolve: the entity set, the text written before each name
/// ("$it/" at the top) and the lambda depth that names the next quantifier's variable.
struct CriteriaPrintContext {
  std::string entity_set;
  std::string prefix = "$it/";
  std::uint32_t depth = 0;
};

/// Appends `node` as $filter text; the top-level call passes the root segment and no parentheses.
void print_criteria(CriteriaPrinter& printer, const CriteriaNode& node, const CriteriaPrintContext& context,
                    bool parenthesize, CriteriaSegment segment = CriteriaSegment::root());

/// Appends a literal (not yet percent-encoded), choosing its form by the field's type.
void print_criteria_literal(std::string& out, const CriteriaLiteral& literal, const std::optional<ir::ScalarType>& hint);

/// Returns the JSON pointer of the innermost member that printed [start, end), or nullopt.
[[nodiscard]] std::optional<std::string> pointer_for_span(const CriteriaSourceMap& map, std::size_t start,
                                                          std::size_t end);

enum class CriteriaConstant : std::uint8_t { always_true, always_false, not_constant };

/// Classifies a node built only of and, or, not and empty lists as constant.
[[nodiscard]] CriteriaConstant criteria_constant(const CriteriaNode& node) noexcept;

}  // namespace vorel::odata_query
