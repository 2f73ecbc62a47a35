#pragma once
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

/// How a binding hands rows over: all of them at once, or key rows in batches.
enum class BindingKind : std::uint8_t { input, semi_join };

/// What feeds one Input node of a fragment: the rows of fragment `from` into slot `input`.
/// A semi-join binding instead runs the consumer once per batch of at most `batch` key rows,
/// each row holding the values of the producer's columns named by `keys`, in that order.
struct Binding {
  BindingKind kind = BindingKind::input;
  std::uint32_t batch = 0;         // semi_join only
  std::vector<SharedText> keys;    // semi_join only: producer column names
  std::uint32_t input = 0;
  std::uint32_t from = 0;

  /// Returns a binding that hands every row of `from` to slot `input`.
  [[nodiscard]] static Binding rows(std::uint32_t input, std::uint32_t from) {
    return Binding{.input = input, .from = from};
  }
  /// Returns a binding that hands key rows of `from` to slot `input`, `batch` at a time.
  [[nodiscard]] static Binding semi_join(std::uint32_t input, std::uint32_t from, std::uint32_t batch,
                                         std::vector<SharedText> keys) {
    return Binding{.kind = BindingKind::semi_join, .batch = batch, .keys = std::move(keys), .input = input, .from = from};
  }
};

/// The piece of a cut plan that one database runs ("residual" for the in-server evaluator).
struct Fragment {
  Plan plan;
  SharedText database;
  std::vector<Binding> bindings;  // in the planner's order
  PlanId root{};
  std::uint8_t source_setting = unset_source_setting;  // the executor's setting; see the planner's stamping

  static constexpr std::uint8_t unset_source_setting = 255;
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
