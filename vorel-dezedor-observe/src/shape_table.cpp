#include <vorel/observe/shape_table.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace vorel::observe {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

void add_sample(ShapeRecord& record, const ShapeSample& sample) {
  record.requests = saturating_add(record.requests, 1);
  record.rows_returned = saturating_add(record.rows_returned, sample.rows_returned);
  record.rows_read = saturating_add(record.rows_read, sample.rows_read);
  record.planning.record(sample.planning_ns);
  record.database.record(sample.database_ns);
  record.engine.record(sample.engine_ns);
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

void ShapeTable::record(const ShapeSample& sample) {
  std::lock_guard lock(mutex_);
  if (const auto found = slot_of_.find(sample.fingerprint); found != slot_of_.end()) {
    add_sample(slots_[found->second], sample);
    return;
  }
  if (slots_.size() < max_) {
    ShapeRecord record{.id = fmt::format("{:016x}", sample.fingerprint),
                       .shape = fmt::format("{:012x}", sample.fingerprint >> 16),
                       .set = std::string(sample.set),
                       .text = sample.text ? std::optional<std::string>(*sample.text) : std::nullopt};
    add_sample(record, sample);
    slot_of_.emplace(sample.fingerprint, slots_.size());
    slots_.push_back(std::move(record));
    return;
  }
  if (!overflow_) overflow_ = ShapeRecord{.id = "_other", .shape = "_other", .set = std::string(sample.set)};
  add_sample(*overflow_, sample);
}

std::uint64_t ShapeTable::tracked() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::vector<ShapeRecord> ShapeTable::collect() const {
  std::lock_guard lock(mutex_);
  std::vector<ShapeRecord> records = slots_;
  if (overflow_) records.push_back(*overflow_);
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
