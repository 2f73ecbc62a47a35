#pragma once
// The rows that residual operators pass along and the item stream through which they enter and
// leave a run.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/packed_row.hpp>

namespace vorel::residual {

/// One row: its values in the column order of the plan node that produced it.
using Row = std::vector<ir::Value>;

/// An immutable list of rows, held either as values or packed (the in-memory tables), read by
/// position into a caller's row buffer so that packed rows are decoded one at a time.
class RowList {
 public:
  RowList() = default;
  explicit RowList(std::vector<Row> rows) : rows_(std::move(rows)) {}
  explicit RowList(std::vector<PackedRow> packed) : packed_(std::move(packed)), is_packed_(true) {}
  RowList(const RowList& other) : rows_(other.rows_), packed_(other.packed_), is_packed_(other.is_packed_) {}
  RowList(RowList&& other) noexcept
      : rows_(std::move(other.rows_)), packed_(std::move(other.packed_)), is_packed_(other.is_packed_) {}
  RowList& operator=(const RowList& other) {
    if (this != &other) *this = RowList(other);
    return *this;
  }
  RowList& operator=(RowList&& other) noexcept {
    rows_ = std::move(other.rows_);
    packed_ = std::move(other.packed_);
    is_packed_ = other.is_packed_;
    indexes_.store(nullptr);
    return *this;
  }

  /// An index built over these rows under `signature` (what it is keyed by), or null. A stored
  /// table's list lives across requests, so an index built by one read serves the later ones
  /// until the table changes and hands out a new list.
  [[nodiscard]] std::shared_ptr<const void> find_index(std::string_view signature) const;
  /// Keeps `index` under `signature`; of two readers building the same index at once, the
  /// first one kept wins and is returned.
  std::shared_ptr<const void> keep_index(std::string signature, std::shared_ptr<const void> index) const;
  /// Returns the index kept under `signature`, made by `build` (which answers a shared pointer)
  /// when there is none yet. One reader builds while the others wait for it, so however many
  /// readers miss at once the list is indexed once. A build that answers null keeps nothing.
  template <class Build>
  std::shared_ptr<const void> find_or_build(std::string_view signature, Build&& build) const {
    if (auto found = find_index(signature)) return found;
    std::lock_guard guard(building_);
    if (auto found = find_index(signature)) return found;
    std::shared_ptr<const void> built = build();
    if (!built) return nullptr;
    return keep_index(std::string(signature), std::move(built));
  }
  /// Returns how many kept indexes have a signature starting with `prefix`.
  [[nodiscard]] std::size_t count_indexes(std::string_view prefix) const;

  [[nodiscard]] std::size_t size() const noexcept { return is_packed_ ? packed_.size() : rows_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  /// Replaces the contents of `out` with row `i`.
  void read(std::size_t i, Row& out) const {
    if (is_packed_) {
      packed_[i].unpack(out);
    } else {
      out = rows_[i];
    }
  }
  [[nodiscard]] Row row(std::size_t i) const {
    Row out;
    read(i, out);
    return out;
  }
  /// Returns row `i` in place when the list holds values, else null.
  [[nodiscard]] const Row* find_unpacked(std::size_t i) const noexcept { return is_packed_ ? nullptr : &rows_[i]; }
  /// Returns the packed rows of a packed list, else null.
  [[nodiscard]] const std::vector<PackedRow>* packed() const noexcept { return is_packed_ ? &packed_ : nullptr; }
  /// Returns the packed rows for changing; only for a list nobody else can see.
  [[nodiscard]] std::vector<PackedRow>& packed_mut() noexcept {
    indexes_.store(nullptr);
    return packed_;
  }

 private:
  using Indexes = std::vector<std::pair<std::string, std::shared_ptr<const void>>>;

  std::vector<Row> rows_;
  std::vector<PackedRow> packed_;
  bool is_packed_ = false;
  // Replaced as a whole when an index joins, so readers never lock.
  mutable std::atomic<std::shared_ptr<const Indexes>> indexes_;
  mutable std::mutex building_;  // held by the one reader building an index
};

/// A row list shared by everything that reads it.
using SharedRows = std::shared_ptr<const RowList>;

/// How many rows a nested collection of one result row had before it was paged.
struct ExpandCount {
  std::vector<std::uint64_t> path;  // the result row's ordinal first, then nested positions
  std::uint64_t count = 0;
  std::uint32_t node = 0;  // the Expand's plan node number
  friend bool operator==(const ExpandCount&, const ExpandCount&) = default;
};

/// What one run's writes did to one target: the stored keys (key column values in key order)
/// of the rows it inserted, updated and deleted, and of the rows whose key changed.
struct TargetChanges {
  ir::SourceRef target;
  std::vector<std::vector<ir::Value>> inserted;
  std::vector<std::vector<ir::Value>> updated;
  std::vector<std::pair<std::vector<ir::Value>, std::vector<ir::Value>>> rekeyed;
  std::vector<std::vector<ir::Value>> deleted;
};

/// What follows the last row of a stream.
struct Trailer {
  std::optional<std::uint64_t> count;
  std::vector<ExpandCount> expand_counts;
  std::vector<TargetChanges> changes;  // carried by the buffered stream of a write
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
