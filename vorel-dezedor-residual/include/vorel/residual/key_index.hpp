#pragma once
// A flat, open-addressing map from key lists to dense numbers 0, 1, 2... in order of first
// insertion. Slots hold the 64-bit hash beside the number, so a probe rarely touches a key.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/key_value.hpp>

namespace vorel::residual {

class KeyListIndex {
 public:
  KeyListIndex() = default;

  /// Returns the number of `key`, adding it with the next number when it is new.
  std::pair<std::uint32_t, bool> insert(const KeyList& key);
  /// Returns the number of `key`, or nothing.
  [[nodiscard]] std::optional<std::uint32_t> find(std::span<const KeyValue> key) const;
  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  /// Returns the key numbered `number`.
  [[nodiscard]] std::span<const KeyValue> key(std::uint32_t number) const {
    return std::span<const KeyValue>(keys_).subspan(std::size_t(number) * width_, width_);
  }
  void clear() noexcept;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t number = UINT32_MAX;  // empty
  };
  [[nodiscard]] std::uint64_t hash_of(std::span<const KeyValue> key) const noexcept;
  void grow();

  KeyListHash hasher_;
  std::vector<Slot> slots_;
  std::vector<KeyValue> keys_;  // key number n at n * width
  std::size_t width_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace vorel::residual
