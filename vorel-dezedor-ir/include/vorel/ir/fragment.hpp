#pragma once
#include <any>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/time_span.hpp>

namespace vorel::ir {

/// Returns fragment#3.
[[nodiscard]] std::string fragment_text(std::uint32_t fragment);
/// Returns input#0, the text of an Input node's slot.
[[nodiscard]] std::string input_slot_text(std::uint32_t slot);
/// Returns expand#2, the text of an Expand node's slot.
[[nodiscard]] std::string expand_slot_text(std::uint32_t slot);

/// What feeds one Input node of a fragment: the rows of fragment `from` into slot `input`.
struct Binding {
  std::any form;  // how the rows are handed over; set and read by the planner and executors
  std::uint32_t input = 0;
  std::uint32_t from = 0;
};

/// The piece of a cut plan that one database runs ("residual" for the in-server evaluator).
struct Fragment {
  Plan plan;
  SharedText database;
  std::vector<Binding> bindings;  // in the planner's order
  PlanId root{};
};

struct FragmentGraphError {
  enum class Kind : std::uint8_t { not_a_fragment, unbound, extra_binding, not_a_node, cycle };
  Kind kind{};
  std::uint32_t fragment = 0;
  std::uint32_t other = 0;  // unbound, extra_binding: the input slot; not_a_node: the plan node

  /// Returns the message, such as "fragment#2: input#0 has no binding".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const FragmentGraphError&, const FragmentGraphError&) = default;
};

/// The fragments of a cut plan, a fragment's number being its position.
struct FragmentGraph {
  std::vector<Fragment> fragments;
  std::uint32_t root = 0;  // the fragment whose rows answer the query

  /// Checks roots, bindings against Input slots, and that no fragment reads itself through
  /// others; returns the first failure. Changes nothing.
  [[nodiscard]] std::expected<void, FragmentGraphError> check() const;
};

/// Returns the target of the first write node (Insert, Update, Delete, Upsert) of the first
/// fragment of `database` that holds one, nodes taken in subtree order. Consumes `fragments`
/// up to and including that fragment, so a second call finds the next one.
[[nodiscard]] std::optional<SourceRef> write_target_of(std::span<const Fragment>& fragments, std::string_view database);

/// The transaction settings of a write group.
struct TransactionSettings {
  TimeSpan backoff;  // the runners wait the attempt number times this between attempts
  std::uint32_t attempts = 0;  // the attempt limit
  std::uint32_t runner_state = 0;  // the group runners' own; cleared when the limit is raised
  std::uint8_t isolation = not_set;

  static constexpr std::uint8_t not_set = 255;
  static constexpr std::uint8_t serializable = 5;
  friend bool operator==(const TransactionSettings&, const TransactionSettings&) = default;
};

/// Returns `settings` made fit for rule checks when any fragment of any member holds a
/// Check node: serializable, and at least 4 attempts 10 ms apart. Unchanged otherwise.
[[nodiscard]] TransactionSettings retry_settings_for_checks(const TransactionSettings& settings,
                                                            std::span<const std::vector<Fragment>> members);

}  // namespace vorel::ir
