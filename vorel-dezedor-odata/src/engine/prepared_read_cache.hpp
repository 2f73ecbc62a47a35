#pragma once
// The prepared reads of one engine by request shape. Bounded; entries are evicted by a clock
// sweep within one of several independently locked shards, so concurrent requests of different
// shapes rarely wait on each other and a hit takes only a shared lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/read_template.hpp"

namespace vorel::odata {

/// What a shape key maps to: a template whose slots take the request's values; a note that the
/// shape's literals cannot be shared (the request is then looked up by its exact target); or a
/// note that the shape was seen once, so that a read asked for only once is not kept.
struct CachedRead {
  enum class Kind : std::uint8_t { seen, shared, exact_only };
  std::uint64_t generation = 0;  // the runner's generation the read was planned under
  Kind kind = Kind::seen;
  ReadTemplate shape;
};

class PreparedReadCache {
 public:
  static constexpr std::size_t default_capacity = 256;

  explicit PreparedReadCache(std::size_t capacity = default_capacity);

  [[nodiscard]] std::shared_ptr<const CachedRead> find(std::string_view key) const;
  void insert(std::string key, std::shared_ptr<const CachedRead> entry);
  [[nodiscard]] std::size_t size() const;
  void clear();

 private:
  static constexpr std::size_t shard_count = 16;

  struct Slot {
    std::string key;
    std::shared_ptr<const CachedRead> entry;
    mutable std::atomic<bool> referenced{false};
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string_view, std::size_t> index;  // keys view into `slots`
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t hand = 0;
  };

  [[nodiscard]] Shard& shard_of(std::string_view key) const;

  std::size_t per_shard_;
  mutable std::array<Shard, shard_count> shards_;
};

}  // namespace vorel::odata
