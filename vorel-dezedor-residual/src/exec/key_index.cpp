#include <vorel/residual/key_index.hpp>

#include <cassert>

namespace vorel::residual {
namespace {

bool same_list(std::span<const KeyValue> a, std::span<const KeyValue> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!key_values_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

std::uint64_t KeyListIndex::hash_of(std::span<const KeyValue> key) const noexcept { return hasher_(key); }

void KeyListIndex::grow() {
  const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
  std::vector<Slot> slots(capacity);
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : slots_) {
    if (slot.number == UINT32_MAX) continue;
    std::size_t at = std::size_t(slot.hash) & mask;
    while (slots[at].number != UINT32_MAX) at = (at + 1) & mask;
    slots[at] = slot;
  }
  slots_ = std::move(slots);
}

std::pair<std::uint32_t, bool> KeyListIndex::insert(const KeyList& key) {
  if (count_ == 0) width_ = key.size();
  assert(key.size() == width_);
  if ((std::size_t(count_) + 1) * 4 > slots_.size() * 3) grow();
  const std::uint64_t hash = hash_of(key);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = std::size_t(hash) & mask;
  while (slots_[at].number != UINT32_MAX) {
    if (slots_[at].hash == hash && same_list(key, this->key(slots_[at].number))) return {slots_[at].number, false};
    at = (at + 1) & mask;
  }
  const std::uint32_t number = count_++;
  slots_[at] = Slot{hash, number};
  keys_.insert(keys_.end(), key.begin(), key.end());
  return {number, true};
}

std::optional<std::uint32_t> KeyListIndex::find(std::span<const KeyValue> key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t hash = hash_of(key);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = std::size_t(hash) & mask;
  while (slots_[at].number != UINT32_MAX) {
    if (slots_[at].hash == hash && same_list(key, this->key(slots_[at].number))) return slots_[at].number;
    at = (at + 1) & mask;
  }
  return std::nullopt;
}

void KeyListIndex::clear() noexcept {
  slots_.clear();
  keys_.clear();
  width_ = 0;
  count_ = 0;
}

}  // namespace vorel::residual
