#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace vorel::ir {

/// Returns fresh 64-bit keys, each thread's generator seeded once from the system's random
/// source, so that each hash map or set gets its own keys.
[[nodiscard]] std::uint64_t fresh_hash_key() noexcept;

/// Hashes ids and small integers under a key chosen when the hasher is made.
template <class Id>
struct SeededHash {
  std::uint64_t key = fresh_hash_key();
  std::size_t operator()(Id id) const noexcept {
    std::uint64_t x = std::uint64_t(id) ^ key;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return std::size_t(x ^ (x >> 31));
  }
};

template <class Key, class Value>
using SeededMap = std::unordered_map<Key, Value, SeededHash<Key>>;
template <class Key>
using SeededSet = std::unordered_set<Key, SeededHash<Key>>;

}  // namespace vorel::ir
