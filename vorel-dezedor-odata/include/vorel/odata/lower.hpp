#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::odata {

class ODataEngine;
struct ResolvedPath;

/// One column of the rows a read returns.
struct ShapeColumn {
  catalog::CatalogProperty property;
  bool computed = false;  // made by the request, not stored
  bool visible = true;    // false: carried for the server only
};

/// How the count of an expanded collection is found.
enum class ExpandCount : std::uint8_t { from_rows = 0, column = 1, none = 2 };

struct ReadShape;

/// One expansion attached to the rows of a read.
struct ShapeExpansion {
  std::shared_ptr<const ReadShape> nested;  // none for a /$count item
  std::string navigation;
  ExpandCount count = ExpandCount::none;
  bool count_column = false;      // the count arrives as its own expansion "{navigation}@count"
  std::uint32_t count_position = 0;  // that expansion's position among the attached ones
  bool collection = true;  // the navigation is collection-valued
};

/// What a read returns of each row: the entity, one property (optionally its raw value), or a reference.
struct MemberSelector {
  enum class Kind : std::uint8_t { entity, property, reference };
  Kind kind = Kind::entity;
  ir::SharedText property;
  bool raw_value = false;
};

/// The rows of a read as the JSON writer sees them.
struct ReadShape {
  ir::PlanId node{};
  std::vector<ShapeColumn> columns;
  std::vector<ShapeExpansion> expansions;
  std::vector<ir::SharedText> key_columns;   // key properties whose names do not begin with "$"
  std::vector<ir::SharedText> navigations;
  std::optional<std::vector<std::pair<ir::SharedText, std::size_t>>> token_columns;  // ETag columns by position
  std::optional<std::string> type_text;  // the qualified entity type name the service publishes for the set
  ir::SharedText set_name;
  std::uint32_t attached_expansions = 0;
  bool projected = false;  // a visible column list was built
  bool apply_output = false;
  bool foreign_tags = false;  // the set exposes another service's entity tags
  MemberSelector member;
  std::optional<std::vector<ir::SharedText>> rollup_columns;  // rows of a rollup: its columns, in "$rolled" bit order
  // Cells holding a Boolean that is true when the named property is withheld from the caller.
  std::vector<std::pair<ir::SharedText, std::size_t>> hidden_flags;
};

enum class ReadKind : std::uint8_t {
  page,        // not paged by the server; at most $top rows
  paged_page,  // the plan fetches one row beyond the page so a next page can be told
  single,
  count,
};

/// A read lowered into one plan.
struct LoweredRead {
  ReadKind kind = ReadKind::page;
  ir::Plan plan;
  ir::PlanId root{};
  std::optional<ir::PlanId> first_source;
  ReadShape shape;                            // every kind but count
  std::optional<std::uint64_t> page_size;     // collections under server paging
  std::optional<std::uint64_t> top;
  std::uint64_t skip = 0;
  std::vector<std::size_t> cursor_positions;  // keyset columns among the shape's columns
  bool count = false;                         // $count=true
  bool single_entity = false;                 // one entity reached through a single-valued navigation
  std::set<std::string, std::less<>> calculation_sets;
  std::vector<ir::ExprId> calculation_expressions;  // what the request computes, related aggregates included
};

/// Keep only the newest row of each partition: an internal request, never parsed from a query.
struct NewestRowRequest {
  std::vector<ir::SharedText> partition;
  ir::SharedText ordering;
};

/// A resolved read handed to the lowering; borrowed for the call.
struct ReadRequest {
  const ResolvedPath* path = nullptr;
  const RequestOptions* options = nullptr;
  const std::unordered_map<std::string, std::string>* aliases = nullptr;  // null: no aliases
  bool secure_projection = false;   // client reads
  bool keyset_backend = false;      // the backend that serves the set can continue after a cursor
  std::optional<std::uint64_t> client_page_size;
  std::optional<std::string> binding_criteria;  // the fetch binding's filter text, raw
  std::optional<NewestRowRequest> newest_row;
};

/// Lowers a resolved read into a plan: collections, single entities, counts, navigations,
/// properties and references.
[[nodiscard]] Result<LoweredRead> lower_request(const ODataEngine& engine, const ReadRequest& request);

/// The rule a row-count check reports when it fails.
struct CountCheckRule {
  std::string identifier;
  std::string code;
  bool invalid = false;  // false: the caller is forbidden; true: the request is invalid
  std::optional<std::string> message;
};

/// Wraps `input` into a check that its row count compares with `count` by `op`: an Aggregate
/// counting rows as "n" under a Check of `n op count`. Returns the Check node.
[[nodiscard]] Result<ir::PlanId> bind_context_values(ir::Plan& plan, ir::PlanId input, ir::CompareOp op,
                                                     std::int64_t count, const CountCheckRule& rule);

/// Validates a lowered plan against the catalog and plans it. A plan that does not validate is
/// the engine's fault: 500 with the validator's text in the log. Without a resolver every
/// source is described by the default backend description, which declares no capabilities.
[[nodiscard]] Result<planner::PlannedQuery> finish_read_plan(const ODataEngine& engine, const LoweredRead& read,
                                                             planner::SourceResolver* resolver = nullptr);

}  // namespace vorel::odata
