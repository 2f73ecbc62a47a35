#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/ir/exec_error.hpp>

namespace vorel::ir {

/// A member operation of a write group that did not run.
struct NotRun {
  friend bool operator==(NotRun, NotRun) = default;
};

/// The outcome of running a write group. `Done` is the result of a member that ran, which the
/// backends define (it holds the member's WriteEffects).
template <class Done>
struct GroupOutcome {
  using MemberResult = std::variant<Done, ExecError, NotRun>;

  std::vector<MemberResult> members;  // in member order
  ExecError error;                    // the group's error
  std::array<std::uint32_t, 2> counters{};  // set by the group runner after its attempts

  /// Returns the outcome of a group that failed as a whole: no member ran, counters 0.
  [[nodiscard]] static GroupOutcome failed(std::size_t member_count, ExecError error) {
    return GroupOutcome{std::vector<MemberResult>(member_count, MemberResult(NotRun{})), std::move(error), {}};
  }
};

}  // namespace vorel::ir
