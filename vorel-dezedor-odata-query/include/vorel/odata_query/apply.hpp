#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/ids.hpp>

namespace vorel::odata_query {

/// A byte range [start, end) of the raw option text.
struct RawRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const RawRange&, const RawRange&) = default;
};

/// Aggregation methods, shared by related aggregates and the aggregate transformation.
enum class AggregateMethod : std::uint8_t {
  sum, min, max, average, count_distinct, first, concat, concat_distinct, count,
};

/// A related aggregate met inside a compute item: its result stands in the item's expression as
/// the null literal `placeholder`; `value` and `predicate` are written against `variable`.
struct RelatedAggregate {
  std::string navigation;
  AggregateMethod method{};
  std::optional<ir::ExprId> value;
  std::optional<ir::ExprId> predicate;
  ir::ExprId placeholder{};
  ir::VarId variable{};
};

struct ComputeItem {
  std::string name;
  std::vector<RelatedAggregate> related_aggregates;
  RawRange name_span;
  ir::ExprId expr{};
};

struct AggregateItem {
  std::string alias;
  RawRange alias_span;
  bool has_value = true;  // false for "$count as N"
  AggregateMethod method{};
  std::optional<ir::ExprId> value;
  RawRange span;
};

/// A grouping property path, its identifiers joined with "/" as written.
struct GroupingProperty {
  std::string path;
  RawRange span;
};

struct Rollup {
  std::vector<GroupingProperty> properties;
  bool starts_with_all = false;  // $all or null first
  RawRange span;
};

struct Grouping {
  std::vector<GroupingProperty> properties;
  std::vector<Rollup> rollups;
  std::vector<AggregateItem> aggregates;
};

struct HierarchyArguments {
  std::vector<std::string> root_segments;
  RawRange root_span;
  std::string qualifier;
  RawRange qualifier_span;
  GroupingProperty node_property;
};

enum class HierarchyDirection : std::uint8_t { ancestors, descendants };

struct HierarchyFilter {
  HierarchyArguments hierarchy;
  std::vector<ir::ExprId> start_filters;
  std::optional<std::uint32_t> max_distance;
  bool keep_start = false;
  HierarchyDirection direction{};
};

enum class TraverseOrder : std::uint8_t { preorder, postorder };

struct Traverse {
  HierarchyArguments hierarchy;
  TraverseOrder order{};
  std::optional<RawRange> sort;  // a $orderby text, read later
};

struct ComputeTransform { std::vector<ComputeItem> items; };
struct FilterTransform { ir::ExprId predicate{}; };
struct AggregateTransform { std::vector<AggregateItem> items; };
struct OrderByTransform { RawRange argument; };
struct TopTransform { RawRange argument; };
struct SkipTransform { RawRange argument; };

/// One recorded transformation of a $apply sequence; `span` runs from its name to its ")".
struct Transformation {
  std::variant<ComputeTransform, FilterTransform, Grouping, AggregateTransform, Traverse, OrderByTransform,
               TopTransform, SkipTransform, HierarchyFilter>
      body;
  RawRange span;
};

}  // namespace vorel::odata_query
