#pragma once
// Read statistics grouped by plan shape: per shape how often it ran, the rows it returned and
// read, and how long its planning, database and engine phases took. A table tracks at most `max`
// shapes separately; later shapes are counted together in one overflow bucket ("_other").
#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::observe {

/// The nine upper bounds of the duration buckets in nanoseconds: 0.5 ms to 5 s.
inline constexpr std::array<std::uint64_t, 9> duration_bounds_ns = {
    500'000, 2'000'000, 5'000'000, 10'000'000, 25'000'000, 100'000'000, 250'000'000, 1'000'000'000, 5'000'000'000};

/// Ten per-bucket counts (the last for durations above every bound) and the sum of durations.
struct PhaseStats {
  std::array<std::uint64_t, 10> counts{};
  std::uint64_t sum_ns = 0;

  void record(std::uint64_t nanoseconds);
  friend bool operator==(const PhaseStats&, const PhaseStats&) = default;
};

/// One shape's statistics as read out; the overflow bucket has `id` and `shape` "_other".
struct ShapeRecord {
  std::string id;     // the fingerprint as 16 lower-case hexadecimal digits
  std::string shape;  // the fingerprint shifted right by 16 bits, as 12 digits: the metrics label
  std::string set;
  std::optional<std::string> text;
  std::uint64_t requests = 0;
  std::uint64_t rows_returned = 0;
  std::uint64_t rows_read = 0;
  PhaseStats planning;
  PhaseStats database;
  PhaseStats engine;
};

/// One read to count.
struct ShapeSample {
  std::uint64_t fingerprint = 0;
  std::string_view set;
  std::optional<std::string_view> text;  // kept by the read that claims the shape's slot; empty when absent
  std::uint64_t rows_returned = 0;
  std::uint64_t rows_read = 0;
  std::uint64_t planning_ns = 0;
  std::uint64_t database_ns = 0;
  std::uint64_t engine_ns = 0;
};

/// An open-addressing table of shapes, written by many reads at once without a lock: a new shape
/// claims a free slot by compare-and-swap under the cap, counters are atomic additions, and a
/// slot's labels are written once. Slots are never freed.
class ShapeTable {
 public:
  explicit ShapeTable(std::uint64_t max);
  ~ShapeTable();
  ShapeTable(const ShapeTable&) = delete;
  ShapeTable& operator=(const ShapeTable&) = delete;

  /// Counts one read under its shape, or in the overflow bucket once `max` shapes are tracked.
  void record(const ShapeSample& sample);

  /// Returns whether a read of this shape could claim a slot: the shape is not tracked yet and the
  /// cap is not reached. Only such a read needs to make the shape's text.
  [[nodiscard]] bool needs_text(std::uint64_t fingerprint) const noexcept;

  [[nodiscard]] std::uint64_t max() const noexcept { return max_; }
  /// Returns how many shapes are tracked separately now.
  [[nodiscard]] std::uint64_t tracked() const noexcept;
  /// Returns the tracked shapes in slot order, then the overflow bucket when it has counted
  /// anything. A slot whose labels are still being written shows the set "_other" and no text.
  [[nodiscard]] std::vector<ShapeRecord> collect() const;

  struct Slot;

 private:
  static constexpr std::uint32_t overflow_index = 0xFFFFFFFF;
  [[nodiscard]] std::uint32_t find_slot(std::uint64_t key, const ShapeSample& sample);
  [[nodiscard]] std::uint32_t claim_slot(std::uint64_t start, std::uint64_t key, const ShapeSample& sample);

  std::uint64_t max_;
  std::uint64_t mask_;
  std::atomic<std::uint64_t> tracked_{0};
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Slot> overflow_;
};

/// The records of one table: occupied slots in slot order, then the overflow bucket.
[[nodiscard]] std::vector<ShapeRecord> collect_shape_records(const ShapeTable& table);

/// Orders records by the total of their three phase sums, largest first; equal totals by `id` in
/// ascending byte order.
void sort_shape_records(std::vector<ShapeRecord>& records);

}  // namespace vorel::observe
