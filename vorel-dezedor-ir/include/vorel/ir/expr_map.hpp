#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include <vorel/ir/ids.hpp>

namespace vorel::ir {

/// A value per expression id with a default: an id never written reads as the default. The
/// values sit in one dense list that grows at either end to cover the ids written.
template <class T>
class ExprMap {
  // Flags are kept as bytes so that a read can hand out a plain value.
  using Stored = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;
  using Read = std::conditional_t<std::is_same_v<T, bool>, bool, const T&>;

 public:
  ExprMap() = default;
  explicit ExprMap(T fallback) : default_(std::move(fallback)) {}

  [[nodiscard]] Read get(ExprId id) const {
    const auto i = index(id);
    if (values_.empty() || i < first_ || i - first_ >= values_.size()) return default_;
    return values_[i - first_];
  }

  void set(ExprId id, T value) {
    const auto i = index(id);
    if (values_.empty()) {
      first_ = i;
      values_.push_back(Stored(std::move(value)));
      return;
    }
    if (i < first_) {
      values_.insert(values_.begin(), first_ - i, Stored(default_));
      first_ = i;
    } else if (i - first_ >= values_.size()) {
      values_.resize(std::size_t(i - first_) + 1, Stored(default_));
    }
    values_[i - first_] = Stored(std::move(value));
  }

  [[nodiscard]] const T& fallback() const noexcept { return default_; }

 private:
  T default_{};
  std::vector<Stored> values_;
  std::uint32_t first_ = 0;
};

}  // namespace vorel::ir
