#pragma once
#include <compare>
#include <cstddef>
#include <string>

#include <vorel/ir/shared_text.hpp>

namespace vorel::planner {

/// An entity set on a backend: what a source node reads or writes.
struct SourceKey {
  ir::SharedText set;
  ir::SharedText backend;

  /// Returns "Orders@main".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const SourceKey& a, const SourceKey& b) noexcept {
    return a.set == b.set && a.backend == b.backend;
  }
  /// Orders by set name, then backend name, byte-wise.
  friend std::strong_ordering operator<=>(const SourceKey& a, const SourceKey& b) noexcept {
    if (auto order = a.set.view() <=> b.set.view(); order != 0) return order;
    return a.backend.view() <=> b.backend.view();
  }
};

/// Hashes a source key under a key drawn when the hasher is made.
struct SourceKeyHash {
  std::uint64_t key = 0;
  SourceKeyHash();
  [[nodiscard]] std::size_t operator()(const SourceKey& source) const noexcept;
};

/// The backend name of the server's own executor; never counted as a backend.
inline constexpr std::string_view residual_backend = "residual";

}  // namespace vorel::planner
