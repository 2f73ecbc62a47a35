#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/bound_operation.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/key_predicate.hpp>

namespace vorel::odata {

struct ResolvedPath;

/// Where a navigation path starts: the key of the root entity, or key values a caller already holds.
using PathOrigin = std::variant<KeyFilter, std::vector<ir::Value>>;

struct NavStep {
  ir::SharedText property;
  std::optional<KeyFilter> key;
};

struct CollectionPath { std::string set; };
struct EntityPath { std::string set; KeyFilter key; };
struct OperationPath { std::string set; BoundOperation operation; std::optional<KeyFilter> key; };
struct CountPath { std::string set; };
struct FilteredEachPath { std::string set; std::string filter; };  // filter raw as written
struct NavigationPath {
  PathOrigin origin;
  std::string root;
  std::vector<NavStep> steps;
  std::string target;
  bool single = false;
  bool count = false;
  bool via_single_valued = false;
};
struct PropertyPath {
  std::unique_ptr<ResolvedPath> path;  // an entity or a navigation ending at one entity
  ir::SharedText property;
  bool value = false;
};
struct RefPath { std::unique_ptr<ResolvedPath> path; };

/// A resource path resolved against the catalog.
struct ResolvedPath {
  std::variant<CollectionPath, EntityPath, OperationPath, CountPath, FilteredEachPath, NavigationPath, PropertyPath,
               RefPath>
      node;

  /// Returns whether the path addresses one entity (after unwrapping a $ref).
  [[nodiscard]] bool addresses_one_entity() const noexcept;
};

enum class SegmentKind : std::uint8_t { system, key_value, navigation_property, structural_property, unknown };

struct SegmentClass {
  SegmentKind kind = SegmentKind::unknown;
  const catalog::CatalogNavigation* navigation = nullptr;  // navigation_property
  bool has_parentheses = false;                            // navigation_property
};

/// Splits a raw resource path into its raw segments; refuses $metadata, empty segments,
/// unbalanced text and a name given twice inside one segment's parentheses.
[[nodiscard]] Result<std::vector<std::string_view>> split_path_segments(std::string_view path);
/// Refuses a segment whose parentheses give one name twice.
[[nodiscard]] Result<void> reject_repeated_names(const std::vector<std::string_view>& segments);
/// Resolves raw segments (at least one) against a resolved catalog.
[[nodiscard]] Result<ResolvedPath> parse_resource_path(const std::vector<std::string_view>& segments,
                                                       const catalog::ServiceCatalog& catalog);
/// Resolves the segments that follow one entity of `root_set`.
[[nodiscard]] Result<ResolvedPath> resolve_navigation_path(const catalog::ServiceCatalog& catalog,
                                                           const catalog::EntitySet& root_set, PathOrigin origin,
                                                           const std::vector<std::string_view>& segments);
/// Tells what a raw segment names at the current position.
[[nodiscard]] SegmentClass classify_segment(const catalog::EntitySet& set, bool at_entity, std::string_view segment);
/// Binds the parameter aliases that stand for key values anywhere in the path.
[[nodiscard]] Result<void> bind_path_key_aliases(ResolvedPath& path,
                                                 const std::unordered_map<std::string, std::string>& aliases);
/// Builds the error of a segment that names nothing the engine serves.
[[nodiscard]] ODataError unsupported_segment_error(std::string_view segment);

}  // namespace vorel::odata
