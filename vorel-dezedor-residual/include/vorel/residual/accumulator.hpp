#pragma once
// The state of one measure of an Aggregate group or a Window partition.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/key_hash.hpp>

namespace vorel::residual {

/// Adds two decimals exactly at the larger scale; nothing when the sum does not fit 96 bits.
[[nodiscard]] std::optional<ir::Decimal> add_decimals(const ir::Decimal& a, const ir::Decimal& b);

/// Divides a decimal by a count with as many fractional digits as fit (at most 28, the last
/// rounded half to even), then drops trailing zero digits; nothing when it cannot be represented.
[[nodiscard]] std::optional<ir::Decimal> average_decimal(const ir::Decimal& sum, std::int64_t count);

class Accumulator {
 public:
  /// Starts a measure: its kind (with the separator of a concatenation), the case mode of its
  /// argument (255 for none), whether it has an argument and whether repeated values count once.
  Accumulator(ir::MeasureFn function, std::uint8_t case_mode, bool has_argument, bool distinct);

  /// Keeps only the running state of a concatenation or first value, for measures that are read
  /// without order keys (window functions), so that no offered value is held.
  void keep_running_state_only() noexcept { running_only_ = true; }

  /// Offers one value (Null for a measure without argument) with its order-key row.
  [[nodiscard]] Result<void> add(ir::Value value, std::vector<ir::Value> key_row);
  /// Returns how many distinct values the measure holds to recognise repeats.
  [[nodiscard]] std::size_t distinct_values() const noexcept { return seen_ ? seen_->size() : 0; }

  /// Reads the measure's value without changing the accumulator; `orders` are the order keys of
  /// a concatenation or first value. Without order keys the kept values are already in order, so
  /// a concatenation or first value is read from its running state, without sorting or copying
  /// the kept values again.
  [[nodiscard]] Result<ir::Value> result(std::span<const KeyOrder> orders) const;

 private:
  enum class SumState : std::uint8_t { none, int64, uint128, decimal, double_ };
  struct Kept {
    std::vector<ir::Value> keys;
    ir::Value value;
  };

  ir::MeasureFn function_;
  std::uint8_t case_mode_;
  bool has_argument_;
  bool distinct_;
  std::int64_t count_ = 0;
  SumState sum_state_ = SumState::none;
  std::int64_t int_sum_ = 0;
  ir::UInt128 uint_sum_ = 0;
  ir::Decimal decimal_sum_;
  double double_sum_ = 0;
  bool non_finite_seen_ = false;
  std::optional<ir::Value> current_;
  std::optional<KeyValueSet> seen_;
  std::vector<Kept> kept_;
  // Running state of a concatenation or first value, for reads without order keys.
  bool running_only_ = false;
  std::uint64_t kept_count_ = 0;
  std::string running_text_;
  bool has_text_ = false;
  std::optional<ir::Value> first_non_string_;
  std::optional<ir::Value> first_value_;
};

}  // namespace vorel::residual
