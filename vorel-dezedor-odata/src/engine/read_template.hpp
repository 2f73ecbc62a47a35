#pragma once
// A prepared read kept for every request of one shape: lowered, checked and planned once, with
// the places its varying literals took in the plans, so that a later request of the shape only
// puts its own values there.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/odata/read_executor.hpp>

#include "engine/literal_slots.hpp"

namespace vorel::odata {

/// Where one slot's value sits: an expression of the lowered plan (fragment = lowered_plan) or
/// of a planned fragment.
struct SlotSite {
  static constexpr std::uint32_t lowered_plan = 0xffffffffu;
  std::uint32_t fragment = lowered_plan;
  ir::ExprId expr{};
};

struct ReadTemplate {
  PreparedRead read;                        // path, query and guard are the request's own
  std::vector<std::vector<SlotSite>> sites;  // per slot
  std::vector<ir::Value> kinds;              // per slot: a value of the kind the slot takes
  TimeoutShape timeout;                      // the same for every request whose slot values differ
  // A read through a navigation first reads its parent entity: the parent's path is this many
  // leading segments of the request's own path.
  std::optional<std::size_t> parent_segments;
};

/// Builds the template of `request`'s shape by preparing it twice with sentinel values in its
/// slots, and checks that the two prepared reads and `prepared` (the request's own) differ only
/// where the slot values sit. Nothing when the request's shape cannot be shared this way.
[[nodiscard]] std::optional<ReadTemplate> build_read_template(const ODataEngine& engine, const EngineRequest& request,
                                                              const ReadRunner* runner,
                                                              const std::vector<LiteralSlot>& slots,
                                                              const std::vector<ir::Value>& values,
                                                              const PreparedRead& prepared);

/// Returns whether a slot of the template takes this value (same kind; decimals the same scale).
[[nodiscard]] bool slot_takes(const ir::Value& kind, const ir::Value& value);

/// Returns whether no two values are equal: a read whose literals repeat may have another
/// timeout shape than the template's (repeats count once in its shape).
[[nodiscard]] bool distinct_values(const std::vector<ir::Value>& values);

/// Copies the template's prepared read with `values` in its slots, for the request whose target
/// has this path and query.
[[nodiscard]] std::optional<PreparedRead> bind_read_template(const ReadTemplate& shape, const std::vector<ir::Value>& values,
                                                             std::string_view path, std::string_view query);

}  // namespace vorel::odata
