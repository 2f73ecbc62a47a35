#pragma once
// Turning the flat rows of a read into output rows: joined rows, nested JSON parts and counts.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/nested.hpp>
#include <vorel/sql/select.hpp>

namespace vorel::sql {

class Dialect;

/// The types the connection decodes a read's columns as: each value column its type, a joined
/// row's presence column and a count Int64, a nested part its JSON text; the count column of a
/// read that carries its count in every row Int64. Columns no shape names are untyped.
[[nodiscard]] std::vector<ir::IrType> read_column_types(std::span<const ColumnShape> shapes,
                                                        std::optional<std::size_t> count_column,
                                                        std::size_t column_count);

/// Shapes one flat row into the output row, moving the values it uses out of `row`. Nested parts
/// are decoded and charged against `allowance`; the count slots they append get `row_index` in
/// front of their path.
[[nodiscard]] std::expected<std::vector<ir::Value>, ir::ExecError> shape_flat_row(std::span<const ColumnShape> shapes,
                                                                                  std::vector<ir::Value>& row,
                                                                                  std::uint64_t row_index,
                                                                                  const Dialect* dialect,
                                                                                  std::vector<CountSlot>& counts,
                                                                                  std::uint64_t& allowance);

}  // namespace vorel::sql
