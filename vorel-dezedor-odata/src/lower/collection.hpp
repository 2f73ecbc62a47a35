#pragma once
// The per-level pipeline of a collection read and its projection.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/odata/lower.hpp>

#include "lower/apply.hpp"
#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// The request's own paging, which replaces the options' $top and $skip.
struct PagingOverride {
  std::optional<std::uint64_t> top;
  std::uint64_t skip = 0;
};

/// One collection level to lower.
struct CollectionLevel {
  const catalog::EntitySet* set = nullptr;
  const RequestOptions* options = nullptr;
  std::uint16_t level = 1;
  std::optional<PagingOverride> paging;  // the request's own read only
  bool continuable = false;              // the answer is paged and may continue with a token
  const NewestRowRequest* newest_row = nullptr;
  std::optional<std::string_view> binding_criteria;
};

/// Lowers one collection read with its options, in a fixed order: base read, path and binding
/// filters, $filter, newest row, $count, ordering, paging, navigation joins, projection.
[[nodiscard]] Result<ReadShape> lower_collection_options(LoweringContext& context, const CollectionLevel& level);

/// Adds the path predicate the context holds and the binding criteria as filters over `node`.
[[nodiscard]] Result<ir::PlanId> apply_binding_criteria(LoweringContext& context, const catalog::EntitySet& set,
                                                        std::optional<std::string_view> criteria, ir::PlanId node);

/// Lowers $compute, then $filter (which may read the computed properties) over `shaped`;
/// `entity_rows` is false once $apply aggregated the rows.
[[nodiscard]] Result<ScopedNode> lower_compute_and_filter(LoweringContext& context, ScopedNode shaped,
                                                          const std::optional<std::string>& compute,
                                                          const std::optional<std::string>& filter, bool entity_rows);

/// Adds an offset Page over `input`.
[[nodiscard]] Result<ir::PlanId> lower_page(LoweringContext& context, ir::PlanId input, std::uint64_t offset,
                                            std::optional<std::uint64_t> limit);
/// The cursor columns of sort keys that all read plain properties of the set; none otherwise.
[[nodiscard]] std::optional<std::vector<ir::SharedText>> keyset_cursor_columns(const LoweringContext& context,
                                                                              const catalog::EntitySet& set,
                                                                              const std::vector<ir::SortKey>& keys);
/// Adds the Page that continues after a cursor.
[[nodiscard]] Result<ir::PlanId> keyset_page(LoweringContext& context, const catalog::EntitySet& set,
                                             const std::vector<ir::SharedText>& columns,
                                             const std::vector<ir::Value>& cursor, std::optional<std::uint64_t> limit,
                                             ir::PlanId input);
/// Keeps the newest row of each partition.
[[nodiscard]] Result<ir::PlanId> newest_row_per_key(LoweringContext& context, const catalog::EntitySet& set,
                                                    ir::PlanId input, const NewestRowRequest& request);
[[nodiscard]] ODataError skiptoken_not_valid_error();

/// Lowers $select and $expand over `input` and returns the read shape.
[[nodiscard]] Result<ReadShape> lower_select_expand(LoweringContext& context, const catalog::EntitySet& set,
                                                    ir::PlanId input, const RequestOptions& options,
                                                    std::uint16_t level, bool apply_output, bool project_explicitly);

/// One $select item: every property, or one name.
struct SelectItem {
  bool star = false;
  std::string name;
};
[[nodiscard]] Result<std::vector<SelectItem>> parse_select(std::string_view text);

/// Returns the positions of the keyset columns among the shape's columns.
[[nodiscard]] Result<std::vector<std::size_t>> keyset_column_positions(const ReadShape& shape,
                                                                       const std::vector<ir::SharedText>& columns);

}  // namespace vorel::odata::lower
