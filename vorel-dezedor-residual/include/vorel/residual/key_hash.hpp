#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <vorel/residual/key_value.hpp>

namespace vorel::residual {

/// The 128-bit key of one hash table.
struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

/// Returns the keys for a new hash table: the thread's current keys, whose first half then steps
/// by one. The first table of a thread seeds them from the operating system's random source.
[[nodiscard]] HashKeys next_hash_keys() noexcept;

/// SipHash-1-3 over bytes fed in pieces.
class KeyHasher {
 public:
  explicit KeyHasher(HashKeys keys) noexcept;
  void write(const void* data, std::size_t size) noexcept;
  void write_u8(std::uint8_t value) noexcept { write(&value, 1); }
  void write_u32(std::uint32_t value) noexcept { write(&value, 4); }
  void write_u64(std::uint64_t value) noexcept { write(&value, 8); }
  [[nodiscard]] std::uint64_t finish() noexcept;

 private:
  void compress(std::uint64_t word) noexcept;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t tail_size_ = 0;
  std::uint64_t length_ = 0;
};

/// Feeds one key: its kind, then its content.
void hash_key(KeyHasher& hasher, const KeyValue& key) noexcept;

/// Hashes single keys under the table's own keys.
struct KeyValueHash {
  HashKeys keys = next_hash_keys();
  std::size_t operator()(const KeyValue& key) const noexcept;
};

/// Hashes key lists as their length, then each key in order.
struct KeyListHash {
  HashKeys keys = next_hash_keys();
  std::size_t operator()(std::span<const KeyValue> list) const noexcept;
  std::size_t operator()(const KeyList& list) const noexcept { return (*this)(std::span<const KeyValue>(list)); }
};

struct KeyListEqual {
  bool operator()(const KeyList& a, const KeyList& b) const noexcept;
};

template <class V>
using KeyListMap = std::unordered_map<KeyList, V, KeyListHash, KeyListEqual>;
template <class V>
using KeyMap = std::unordered_map<KeyValue, V, KeyValueHash>;
using KeyValueSet = std::unordered_set<KeyValue, KeyValueHash>;

}  // namespace vorel::residual
