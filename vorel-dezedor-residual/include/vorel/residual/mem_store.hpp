#pragma once
// The in-memory store: immutable tables published under one lock, read through snapshots and
// changed in optimistic, table-granular transactions (the first committer wins).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/fwd.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/packed_row.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

/// Orders tables by entity set bytes, then backend bytes.
struct SourceRefLess {
  bool operator()(const ir::SourceRef& a, const ir::SourceRef& b) const noexcept {
    if (const auto c = a.set.view().compare(b.set.view()); c != 0) return c < 0;
    return a.database.view() < b.database.view();
  }
};

/// Writes a table's name as "set@backend".
[[nodiscard]] std::string source_text(const ir::SourceRef& source);

struct MemColumn {
  ir::SharedText name;
  ir::IrType type;
  std::optional<ir::Collation> collation;
  bool nullable = true;
};

/// One table. Copies share the packed rows; a table reachable from a published map is never
/// changed in place.
class MemTable {
 public:
  MemTable() = default;
  MemTable(std::vector<MemColumn> columns, std::vector<ir::SharedText> key);

  /// Appends rows after checking each has one value per column; a row of the wrong width fails
  /// with "row {} has {} cells, expected {}" and appends nothing.
  [[nodiscard]] static Result<MemTable> load_rows(MemTable table, std::span<const Row> rows);
  /// Makes the named column the generated key and sets the next key past the largest Int64 in
  /// it; fails with "no column {}".
  [[nodiscard]] static Result<MemTable> with_generated_key(MemTable table, std::string_view column);

  [[nodiscard]] const std::vector<MemColumn>& columns() const noexcept { return *columns_; }
  [[nodiscard]] const std::vector<ir::SharedText>& key() const noexcept { return *key_; }
  [[nodiscard]] std::optional<std::size_t> generated_key() const noexcept { return generated_key_; }
  [[nodiscard]] std::int64_t next_key() const noexcept { return next_key_; }
  [[nodiscard]] std::uint64_t version() const noexcept { return version_; }
  [[nodiscard]] std::size_t row_count() const noexcept { return rows_->size(); }
  /// Returns the shared row list, for readers.
  [[nodiscard]] SharedRows rows() const noexcept { return rows_; }
  /// Returns stored row `i`, packed.
  [[nodiscard]] const PackedRow& packed_row(std::size_t i) const noexcept { return (*rows_->packed())[i]; }

  /// Returns the rows for changing, copying the list first when another table shares it.
  [[nodiscard]] std::vector<PackedRow>& rows_mut();
  void set_next_key(std::int64_t next) noexcept { next_key_ = next; }
  void set_version(std::uint64_t version) noexcept { version_ = version; }

 private:
  std::optional<std::size_t> generated_key_;
  std::shared_ptr<const std::vector<MemColumn>> columns_ = std::make_shared<const std::vector<MemColumn>>();
  std::shared_ptr<const std::vector<ir::SharedText>> key_ = std::make_shared<const std::vector<ir::SharedText>>();
  // Shared with copies of the table; rows_mut() copies it while anyone else holds it.
  std::shared_ptr<RowList> rows_ = std::make_shared<RowList>(std::vector<PackedRow>());
  std::int64_t next_key_ = 1;
  std::uint64_t version_ = 0;
};

using TableMap = std::map<ir::SourceRef, std::shared_ptr<const MemTable>, SourceRefLess>;
using SharedTableMap = std::shared_ptr<const TableMap>;
using SourceSet = std::set<ir::SourceRef, SourceRefLess>;

class MemTransaction;
class ResidualRowStream;
struct ResidualRequest;

/// A shared handle to one store; copies share it.
class MemStore {
 public:
  MemStore();
  [[nodiscard]] static MemStore from_map(TableMap tables);

  /// Installs a table under a name, replacing one of that name; snapshots keep what they saw.
  void put_table(const ir::SourceRef& name, MemTable table) const;
  /// Returns a copy of every row of a table, or nothing when there is no such table.
  [[nodiscard]] std::vector<Row> rows(const ir::SourceRef& name) const;
  /// Returns the current map; the lock is held only to copy the pointer.
  [[nodiscard]] SharedTableMap snapshot() const;
  /// Opens a transaction over a snapshot taken now.
  [[nodiscard]] MemTransaction begin(std::int32_t mode = 0) const;
  /// Runs any plan on the store: a read streams over a snapshot (or the transaction's tables);
  /// a write changes a private copy and is published by the transaction's commit, or at once
  /// when it runs without one. Fails as the execution layer reports failures.
  [[nodiscard]] std::expected<std::unique_ptr<ResidualRowStream>, ir::ExecError> run(
      const ir::Plan& plan, ir::PlanId root, const ResidualRequest& request, MemTransaction* transaction = nullptr) const;

 private:
  friend class MemTransaction;
  struct State;
  std::shared_ptr<State> state_;
};

/// An open transaction. Dropping it without a commit discards it.
class MemTransaction {
 public:
  [[nodiscard]] const SharedTableMap& base() const noexcept { return base_; }
  [[nodiscard]] const SharedTableMap& working() const noexcept { return working_; }
  /// Replaces the working map with one the transaction's writes produced.
  void set_working(SharedTableMap map) { working_ = std::move(map); }
  void add_read(const ir::SourceRef& name) { read_set_.insert(name); }
  void add_written(const ir::SourceRef& name) { write_set_.insert(name); }
  [[nodiscard]] const SourceSet& read_set() const noexcept { return read_set_; }
  [[nodiscard]] const SourceSet& write_set() const noexcept { return write_set_; }
  [[nodiscard]] std::int32_t mode() const noexcept { return mode_; }
  [[nodiscard]] bool same_store(const MemStore& store) const noexcept { return store.state_ == store_.state_; }

  /// Publishes the written tables when no table read or written was committed by another
  /// transaction since this one began; otherwise fails with a serialization failure naming the
  /// first changed table, read set first.
  [[nodiscard]] Result<void> commit();
  /// Discards the transaction.
  void rollback();

 private:
  friend class MemStore;
  MemTransaction(MemStore store, SharedTableMap base, std::int32_t mode)
      : store_(std::move(store)), base_(base), working_(std::move(base)), mode_(mode) {}

  MemStore store_;
  SharedTableMap base_;
  SharedTableMap working_;
  SourceSet read_set_;
  SourceSet write_set_;
  std::int32_t mode_ = 0;
};

}  // namespace vorel::residual
