#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

/// The rows that writes changed in one target (entity set of a database).
struct WriteEffectsEntry {
  using Row = std::vector<Value>;
  std::vector<Row> rows;
  std::vector<Row> keys;                      // keys of the changed rows
  std::vector<std::pair<Row, Row>> rekeyed;   // key before, key after
  std::vector<Row> removed;                   // keys of the deleted rows
  SharedText set;
  SharedText database;
  bool flag = false;
};

/// The rows changed by writes, one entry per target, sorted by set then database name
/// (bytewise, the shorter first on a common prefix).
class WriteEffects {
 public:
  /// Returns the entry of the target, inserting an empty one at its sorted place if absent.
  WriteEffectsEntry& entry(const SharedText& set, const SharedText& database);
  /// Returns the entry of the target, or null.
  [[nodiscard]] const WriteEffectsEntry* find(std::string_view set, std::string_view database) const;
  /// Appends the lists of each entry of `other` to the same target's lists here; flags combine by or.
  void merge(WriteEffects&& other);

  [[nodiscard]] const std::vector<WriteEffectsEntry>& entries() const noexcept { return entries_; }

 private:
  std::vector<WriteEffectsEntry> entries_;
};

}  // namespace vorel::ir
