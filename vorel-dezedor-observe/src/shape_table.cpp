#include <vorel/observe/shape_table.hpp>

#include <algorithm>
#include <bit>

#include <fmt/format.h>

namespace vorel::observe {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

std::uint64_t total_ns(const ShapeRecord& record) noexcept {
  return saturating_add(saturating_add(record.planning.sum_ns, record.database.sum_ns), record.engine.sum_ns);
}

}  // namespace

void PhaseStats::record(std::uint64_t nanoseconds) {
  std::size_t bucket = 0;
  while (bucket < duration_bounds_ns.size() && nanoseconds > duration_bounds_ns[bucket]) ++bucket;
  counts[bucket] = saturating_add(counts[bucket], 1);
  sum_ns = saturating_add(sum_ns, nanoseconds);
}

namespace {

// Ten bucket counts and the sum, each added to on its own.
struct AtomicPhase {
  std::array<std::atomic<std::uint64_t>, 10> counts{};
  std::atomic<std::uint64_t> sum_ns{0};

  void record(std::uint64_t nanoseconds) noexcept {
    std::size_t bucket = 0;
    while (bucket < duration_bounds_ns.size() && nanoseconds > duration_bounds_ns[bucket]) ++bucket;
    counts[bucket].fetch_add(1, std::memory_order_relaxed);
    sum_ns.fetch_add(nanoseconds, std::memory_order_relaxed);
  }
  [[nodiscard]] PhaseStats load() const noexcept {
    PhaseStats stats;
    for (std::size_t i = 0; i < counts.size(); ++i) stats.counts[i] = counts[i].load(std::memory_order_relaxed);
    stats.sum_ns = sum_ns.load(std::memory_order_relaxed);
    return stats;
  }
};

enum LabelState : std::uint8_t { labels_unset, labels_writing, labels_complete };

}  // namespace

// One shape's counters on cache lines of its own, so that hot shapes do not contend.
struct alignas(64) ShapeTable::Slot {
  std::atomic<std::uint64_t> key{0};  // 0: free
  std::atomic<std::uint8_t> label_state{labels_unset};
  std::string set;   // written once, before label_state turns complete
  std::string text;
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> rows_returned{0};
  std::atomic<std::uint64_t> rows_read{0};
  AtomicPhase planning;
  AtomicPhase database;
  AtomicPhase engine;

  void add(const ShapeSample& sample) noexcept {
    requests.fetch_add(1, std::memory_order_relaxed);
    rows_returned.fetch_add(sample.rows_returned, std::memory_order_relaxed);
    rows_read.fetch_add(sample.rows_read, std::memory_order_relaxed);
    planning.record(sample.planning_ns);
    database.record(sample.database_ns);
    engine.record(sample.engine_ns);
  }

  // Writes the labels once; a second writer's texts are dropped.
  void label(const ShapeSample& sample) {
    std::uint8_t expected = labels_unset;
    if (!label_state.compare_exchange_strong(expected, labels_writing, std::memory_order_acq_rel)) return;
    set = std::string(sample.set);
    if (sample.text) text = std::string(*sample.text);
    label_state.store(labels_complete, std::memory_order_release);
  }

  [[nodiscard]] ShapeRecord read(std::string id, std::string shape) const {
    ShapeRecord record{.id = std::move(id), .shape = std::move(shape), .set = "_other"};
    if (label_state.load(std::memory_order_acquire) == labels_complete) {
      record.set = set;
      record.text = text;
    }
    record.requests = requests.load(std::memory_order_relaxed);
    record.rows_returned = rows_returned.load(std::memory_order_relaxed);
    record.rows_read = rows_read.load(std::memory_order_relaxed);
    record.planning = planning.load();
    record.database = database.load();
    record.engine = engine.load();
    return record;
  }
};

ShapeTable::ShapeTable(std::uint64_t max)
    : max_(std::max<std::uint64_t>(max, 1)),
      mask_(std::bit_ceil(2 * max_) - 1),
      slots_(std::make_unique<Slot[]>(mask_ + 1)),
      overflow_(std::make_unique<Slot>()) {}

ShapeTable::~ShapeTable() = default;

std::uint32_t ShapeTable::find_slot(std::uint64_t key, const ShapeSample& sample) {
  std::uint64_t index = key & mask_;
  while (true) {
    const std::uint64_t held = slots_[index].key.load(std::memory_order_acquire);
    if (held == key) return static_cast<std::uint32_t>(index);
    if (held == 0) return claim_slot(index, key, sample);
    index = (index + 1) & mask_;
  }
}

std::uint32_t ShapeTable::claim_slot(std::uint64_t start, std::uint64_t key, const ShapeSample& sample) {
  std::uint64_t index = start;
  while (true) {
    Slot& slot = slots_[index];
    std::uint64_t held = slot.key.load(std::memory_order_acquire);
    if (held == key) return static_cast<std::uint32_t>(index);
    if (held == 0) {
      std::uint64_t count = tracked_.load(std::memory_order_relaxed);
      do {
        if (count >= max_) return overflow_index;
      } while (!tracked_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
      if (slot.key.compare_exchange_strong(held, key, std::memory_order_acq_rel)) {
        slot.label(sample);
        return static_cast<std::uint32_t>(index);
      }
      tracked_.fetch_sub(1, std::memory_order_acq_rel);  // another shape won the slot
      if (held == key) return static_cast<std::uint32_t>(index);
    }
    index = (index + 1) & mask_;
  }
}

void ShapeTable::record(const ShapeSample& sample) {
  const std::uint64_t key = sample.fingerprint == 0 ? 1 : sample.fingerprint;
  const std::uint32_t index = find_slot(key, sample);
  (index == overflow_index ? *overflow_ : slots_[index]).add(sample);
}

bool ShapeTable::needs_text(std::uint64_t fingerprint) const noexcept {
  if (tracked_.load(std::memory_order_acquire) >= max_) return false;
  const std::uint64_t key = fingerprint == 0 ? 1 : fingerprint;
  for (std::uint64_t index = key & mask_;; index = (index + 1) & mask_) {
    const std::uint64_t held = slots_[index].key.load(std::memory_order_acquire);
    if (held == key) return false;
    if (held == 0) return true;
  }
}

std::uint64_t ShapeTable::tracked() const noexcept { return tracked_.load(std::memory_order_acquire); }

std::vector<ShapeRecord> ShapeTable::collect() const {
  std::vector<ShapeRecord> records;
  for (std::uint64_t i = 0; i <= mask_; ++i) {
    const std::uint64_t key = slots_[i].key.load(std::memory_order_acquire);
    if (key == 0) continue;
    records.push_back(slots_[i].read(fmt::format("{:016x}", key), fmt::format("{:012x}", key >> 16)));
  }
  if (overflow_->requests.load(std::memory_order_relaxed) != 0) records.push_back(overflow_->read("_other", "_other"));
  return records;
}

std::vector<ShapeRecord> collect_shape_records(const ShapeTable& table) { return table.collect(); }

void sort_shape_records(std::vector<ShapeRecord>& records) {
  std::ranges::stable_sort(records, [](const ShapeRecord& a, const ShapeRecord& b) {
    const std::uint64_t left = total_ns(a);
    const std::uint64_t right = total_ns(b);
    if (left != right) return left > right;
    return a.id < b.id;
  });
}

}  // namespace vorel::observe
