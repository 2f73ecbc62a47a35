#pragma once
#include <cstdint>

// Generated tables of the non-ASCII identifier classes; see unicode_class_tables.cpp.
namespace vorel::odata_query::unicode {

/// Members among the 64 code points of one row: bit i stands for the code point with low bits i.
struct RowMasks {
  std::uint64_t start;         // identifier starts: category L
  std::uint64_t continuation;  // identifier continuations: categories L and N
};

/// For each block of 4,096 code points from U+0000 to U+3FFFF, its row table.
extern const std::uint8_t block_table[64];
/// For each row of a block, its entry in row_masks.
extern const std::uint16_t row_tables[][64];
extern const RowMasks row_masks[];

}  // namespace vorel::odata_query::unicode
