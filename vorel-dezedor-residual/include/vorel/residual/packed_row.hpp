#pragma once
// A row held compactly: all its values encoded into one immutable, reference-counted block, so
// a stored row costs one allocation however many columns and texts it has.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::residual {

class PackedRow {
 public:
  PackedRow() = default;
  /// Encodes the values of a row.
  [[nodiscard]] static PackedRow pack(std::span<const ir::Value> values);

  PackedRow(const PackedRow& other) noexcept;
  PackedRow(PackedRow&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  PackedRow& operator=(PackedRow other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~PackedRow();

  [[nodiscard]] std::size_t width() const noexcept;
  /// Decodes the value of column `column` (below `width()`).
  [[nodiscard]] ir::Value value(std::size_t column) const;
  /// Returns whether column `column` holds null, without decoding it.
  [[nodiscard]] bool is_null(std::size_t column) const noexcept;
  /// Replaces the contents of `out` with the row's values.
  void unpack(std::vector<ir::Value>& out) const;
  [[nodiscard]] std::vector<ir::Value> unpack() const;
  /// Returns the bytes the block occupies, header included.
  [[nodiscard]] std::size_t byte_size() const noexcept;

 private:
  struct Block;
  Block* block_ = nullptr;
};

}  // namespace vorel::residual
