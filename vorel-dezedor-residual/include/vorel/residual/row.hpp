#pragma once
// The rows that residual operators pass along and the item stream through which they enter and
// leave a run.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::residual {

/// One row: its values in the column order of the plan node that produced it.
using Row = std::vector<ir::Value>;
/// An immutable list of rows shared by everything that reads it.
using SharedRows = std::shared_ptr<const std::vector<Row>>;

/// How many rows a nested collection of one result row had before it was paged.
struct ExpandCount {
  std::vector<std::uint64_t> path;  // the result row's ordinal first, then nested positions
  std::uint64_t count = 0;
  std::uint32_t node = 0;  // the Expand's plan node number
  friend bool operator==(const ExpandCount&, const ExpandCount&) = default;
};

/// What follows the last row of a stream.
struct Trailer {
  std::optional<std::uint64_t> count;
  std::vector<ExpandCount> expand_counts;
  std::vector<ExpandCount> buffered;  // carried by a buffered stream only
};

/// One item of a row stream: a row, the trailer, or a failure.
using RowItem = std::variant<Row, Trailer, ir::ExecError>;

/// A producer of rows, pulled one item at a time.
class RowStream {
 public:
  virtual ~RowStream() = default;
  /// Returns the next item, or nothing once the stream has ended (after its trailer).
  [[nodiscard]] virtual std::optional<RowItem> next() = 0;
};

}  // namespace vorel::residual
