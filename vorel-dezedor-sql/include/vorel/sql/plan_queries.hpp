#pragma once
// Questions the write executors ask of a plan before they render statements, and the outcome of
// each member of a write group after it ran.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::sql {

/// The table a node touches, tagged with how.
struct StatementTarget {
  enum class Kind : std::uint8_t { none, scan, insert, update, delete_, upsert };
  Kind kind = Kind::none;
  ir::SharedText table;
};
[[nodiscard]] StatementTarget statement_target(const ir::Plan& plan, ir::PlanId node);

/// Follows first children down to a Scan: (true, the Scan) or (false, the node where it stopped).
[[nodiscard]] std::pair<bool, ir::PlanId> leftmost_scan(const ir::Plan& plan, ir::PlanId node);

/// The type a parameter of that index declares below the node; the first one found wins.
[[nodiscard]] std::optional<ir::IrType> param_type(const ir::Plan& plan, ir::PlanId node, std::uint32_t index);

/// The values of a row whose cells are all literals; none otherwise.
[[nodiscard]] std::optional<std::vector<ir::Value>> literal_row(const ir::ExprArena& exprs,
                                                                std::span<const ir::ExprId> cells);

/// The key values a write selects its rows by: all literals, all parameters, or none.
struct KeyValues {
  std::variant<std::monostate, std::vector<ir::Value>, std::vector<std::uint32_t>> values;
};
[[nodiscard]] KeyValues key_values_of_write(const ir::Plan& plan, ir::PlanId node,
                                            std::span<const ir::SharedText> key_columns);

/// A member of a write group as the group executor sees it.
struct GroupMemberNode {
  const ir::Plan* plan = nullptr;
  ir::PlanId node{};
};
/// Whether a Check of the group reads anything but rows the group's updates and deletes write.
[[nodiscard]] bool checks_read_beyond_targets(std::span<const GroupMemberNode> members);

/// The outcome of one member of a write group.
template <class Done>
struct MemberOutcome {
  struct NotRun {
    friend bool operator==(const NotRun&, const NotRun&) = default;
  };
  std::variant<Done, ir::ExecError, NotRun> outcome;
};
/// One outcome per member: the results that ran, then the error that ended the group, then
/// NotRun up to `members` entries (cut to `members` when longer).
template <class Done>
[[nodiscard]] std::vector<MemberOutcome<Done>> complete_outcomes(std::vector<Done> done, ir::ExecError error,
                                                                 std::size_t members) {
  std::vector<MemberOutcome<Done>> out;
  out.reserve(std::max(members, done.size() + 1));
  for (auto& d : done) out.push_back({std::move(d)});
  out.push_back({std::move(error)});
  while (out.size() < members) out.push_back({typename MemberOutcome<Done>::NotRun{}});
  out.resize(members, {typename MemberOutcome<Done>::NotRun{}});
  return out;
}

}  // namespace vorel::sql
