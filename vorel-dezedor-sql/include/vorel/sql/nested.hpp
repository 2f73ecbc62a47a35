#pragma once
// Decoding the JSON text of an expansion read in its parent's statement into nested rows.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/select.hpp>

namespace vorel::sql {

class Dialect;

/// The count of one counted collection met while decoding: the row positions leading to it (the
/// parent row's index first, once the row is shaped), the count and the caller's identifier.
struct CountSlot {
  std::vector<std::uint64_t> path;
  std::uint64_t count = 0;
  std::uint32_t count_id = 0;
  friend bool operator==(const CountSlot&, const CountSlot&) = default;
};

/// JSON nesting deeper than this is refused.
inline constexpr std::size_t max_nested_depth = 128;

/// The error of a read whose nested rows overrun the allowance.
[[nodiscard]] ir::ExecError nested_rows_over_limit();

/// Decodes one nested column's text by its shape: `Rows` for a collection-valued expansion, a
/// `Row` or `Null` for a single-valued one. Every nested row is charged against `allowance`
/// (shared by all nested values of one read) and every counted collection met appends a slot to
/// `counts`. `dialect` decodes the leaf cells of the cell-object form; without one that form is
/// refused.
[[nodiscard]] std::expected<ir::Value, ir::ExecError> decode_nested_value(std::string_view text,
                                                                          const NestedDescriptor& shape,
                                                                          const Dialect* dialect,
                                                                          std::vector<CountSlot>& counts,
                                                                          std::uint64_t& allowance);

}  // namespace vorel::sql
