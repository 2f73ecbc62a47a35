#include "engine/prepared_read_cache.hpp"

#include <functional>
#include <mutex>

namespace vorel::odata {

PreparedReadCache::PreparedReadCache(std::size_t capacity)
    : per_shard_(capacity / shard_count > 0 ? capacity / shard_count : 1) {}

PreparedReadCache::Shard& PreparedReadCache::shard_of(std::string_view key) const {
  return shards_[std::hash<std::string_view>()(key) % shard_count];
}

std::shared_ptr<const CachedRead> PreparedReadCache::find(std::string_view key) const {
  Shard& shard = shard_of(key);
  std::shared_lock lock(shard.mutex);
  const auto found = shard.index.find(key);
  if (found == shard.index.end()) return nullptr;
  const Slot& slot = *shard.slots[found->second];
  slot.referenced.store(true, std::memory_order_relaxed);
  return slot.entry;
}

void PreparedReadCache::insert(std::string key, std::shared_ptr<const CachedRead> entry) {
  Shard& shard = shard_of(key);
  std::unique_lock lock(shard.mutex);
  if (const auto found = shard.index.find(key); found != shard.index.end()) {
    shard.slots[found->second]->entry = std::move(entry);
    return;
  }
  auto slot = std::make_unique<Slot>();
  slot->key = std::move(key);
  slot->entry = std::move(entry);
  if (shard.slots.size() < per_shard_) {
    shard.index.emplace(slot->key, shard.slots.size());
    shard.slots.push_back(std::move(slot));
    return;
  }
  // Second chance: pass over recently used entries once, evict the first one not used since.
  while (true) {
    Slot& candidate = *shard.slots[shard.hand];
    if (!candidate.referenced.exchange(false, std::memory_order_relaxed)) break;
    shard.hand = (shard.hand + 1) % shard.slots.size();
  }
  shard.index.erase(shard.slots[shard.hand]->key);
  shard.index.emplace(slot->key, shard.hand);
  shard.slots[shard.hand] = std::move(slot);
  shard.hand = (shard.hand + 1) % shard.slots.size();
}

std::size_t PreparedReadCache::size() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.mutex);
    total += shard.slots.size();
  }
  return total;
}

void PreparedReadCache::clear() {
  for (Shard& shard : shards_) {
    std::unique_lock lock(shard.mutex);
    shard.index.clear();
    shard.slots.clear();
    shard.hand = 0;
  }
}

}  // namespace vorel::odata
