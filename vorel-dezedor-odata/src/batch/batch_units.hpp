#pragma once
// Running one unit of a batch: a member alone, or the adjacent members of one atomicity group.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include <vorel/odata/batch.hpp>

namespace vorel::odata {

/// Runs the members [first, end) with `context` (the batch request with the batch's deadline);
/// returns one answer per member in member order and records each member's state.
[[nodiscard]] std::vector<MemberResponse> run_batch_members(const ODataEngine& engine, const EngineRequest& context,
                                                            std::span<const BatchMember> members, std::size_t first,
                                                            std::size_t end, std::vector<BatchMemberState>& states);

/// Rewrites every string value of an `@odata.bind` member that names an earlier member ("$id")
/// with `resolve`'s address; a value `resolve` gives nothing for stays as written.
[[nodiscard]] std::string rewrite_bind_values(std::string_view body,
                                              const std::function<std::optional<std::string>(std::string_view)>& resolve);

/// The address of an entity of `set` below the service root: "/Set(key)" from the path's key
/// predicate, in the set's key order; nothing when `target` does not address one entity by key.
[[nodiscard]] std::optional<std::string> single_entity_location(const ODataEngine& engine, std::string_view target);

}  // namespace vorel::odata
