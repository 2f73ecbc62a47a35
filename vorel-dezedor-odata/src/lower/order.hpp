#pragma once
// $orderby as sort keys, and the order a read returns its rows in.
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/plan_node.hpp>

#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// Parses and checks an $orderby text into sort keys over `set`; no text gives none.
[[nodiscard]] Result<std::vector<ir::SortKey>> lower_orderby_text(LoweringContext& context, const catalog::EntitySet& set,
                                                                  std::optional<std::string_view> text);
/// The order of a read: $orderby held to the set's own ordering column, else completed by the key.
[[nodiscard]] Result<std::vector<ir::SortKey>> read_order(LoweringContext& context, const catalog::EntitySet& set,
                                                          std::optional<std::string_view> text);
/// The order of a traverse step's rows: "$rank", then the key.
[[nodiscard]] Result<std::vector<ir::SortKey>> traverse_order(LoweringContext& context, const catalog::EntitySet& set);
/// Appends every key property that no key names yet, ascending.
[[nodiscard]] Result<void> append_key_tiebreak(LoweringContext& context, const catalog::EntitySet& set,
                                               std::vector<ir::SortKey>& keys);

}  // namespace vorel::odata::lower
