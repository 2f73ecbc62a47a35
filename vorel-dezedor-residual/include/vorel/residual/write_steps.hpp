#pragma once
// The steps every in-memory write is built from: row keys, key sets and key indexes of one write,
// the not-null check, change records and returned rows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/mem_store.hpp>

namespace vorel::residual {

/// The comparable form of a row's key: one exact key part per key position.
using RowKey = KeyList;
using KeyPositions = std::vector<std::size_t>;

/// Returns the row's key over `positions`, text folded under the matching collation code (none
/// beyond the list or at 255); nothing when a key value is null.
[[nodiscard]] Result<std::optional<RowKey>> row_key(std::span<const ir::Value> row, std::span<const std::size_t> positions,
                                                    std::span<const std::uint8_t> codes);
/// Returns whether a stored row has `key`; a null key value never matches.
[[nodiscard]] Result<bool> row_has_key(std::span<const ir::Value> row, std::span<const std::size_t> positions,
                                       std::span<const std::uint8_t> codes, const RowKey& key);

/// The keys of one write.
class KeySet {
 public:
  /// Builds the set of the stored rows' keys (no collations); rows without a key are skipped.
  [[nodiscard]] static Result<KeySet> from_rows(const MemTable& table, std::span<const std::size_t> positions);
  /// Adds a key; returns whether it was there already.
  bool insert(RowKey key);
  [[nodiscard]] bool contains(const RowKey& key) const { return keys_.contains(key); }

 private:
  std::unordered_set<RowKey, KeyListHash, KeyListEqual> keys_;
};

/// Row positions by key, kept ascending per key.
class KeyIndex {
 public:
  [[nodiscard]] static Result<KeyIndex> from_rows(const MemTable& table, std::span<const std::size_t> positions,
                                                  std::span<const std::uint8_t> codes);
  void add(const RowKey& key, std::uint64_t position);
  void remove(const RowKey& key, std::uint64_t position);
  /// Returns the positions under the key, ascending; empty when none.
  [[nodiscard]] std::span<const std::uint64_t> positions(const RowKey& key) const;

 private:
  KeyListMap<std::vector<std::uint64_t>> map_;
};

/// Fails with "column `{}` of {} cannot be null" for the first non-nullable column holding null.
[[nodiscard]] Result<void> check_not_null(const ir::SourceRef& target, const std::vector<MemColumn>& columns,
                                          std::span<const ir::Value> image);
/// Returns copies of the row's values at the key positions.
[[nodiscard]] std::vector<ir::Value> stored_key(std::span<const ir::Value> row, std::span<const std::size_t> positions);
/// Returns the row a write hands back: all values, the key values in column order, or nothing.
[[nodiscard]] std::optional<Row> returned_row(std::span<const ir::Value> image, ir::Returning mode,
                                              std::span<const std::size_t> key_positions);
/// Writes the values at the key positions in the IR text form, joined by ", ".
[[nodiscard]] std::string key_text(std::span<const std::size_t> positions, std::span<const ir::Value> row);

/// Returns the positions of the table's key columns; "key column `{}` is not a column".
[[nodiscard]] Result<KeyPositions> key_positions(const MemTable& table);
/// Returns the position of the first column called `name`.
[[nodiscard]] std::optional<std::size_t> column_named(const MemTable& table, std::string_view name);
/// Fits a written value or a Values cell to a column of `type`: numbers widen to the column's
/// number type and decimals are fitted to its precision and scale; "{} does not fit {}".
[[nodiscard]] Result<ir::Value> fit_to_column_type(ir::Value value, const ir::IrType& type);
/// Fits a written value to its column's type, as `fit_to_column_type`.
[[nodiscard]] Result<ir::Value> conform_to_column(ir::Value value, const MemColumn& column);

/// The change records of one run, one per target, sorted by target.
class ChangeList {
 public:
  /// Returns the record of a target, made empty when there is none.
  TargetChanges& of(const ir::SourceRef& target);
  [[nodiscard]] const std::vector<TargetChanges>& records() const noexcept { return records_; }

 private:
  std::vector<TargetChanges> records_;
};

}  // namespace vorel::residual

namespace vorel::residual {

/// Returns the debug text of a value, as messages show a stored value: "Null", "Double(1.5)",
/// "String(\"a\")", "Enum(EnumValue { ty: \"Color\", value: 2 })".
[[nodiscard]] std::string debug_text(const ir::Value& value);

}  // namespace vorel::residual
