#include <vorel/residual/write_steps.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/residual/key_value.hpp>

namespace vorel::residual {
namespace {

std::uint8_t code_at(std::span<const std::uint8_t> codes, std::size_t i) {
  return i < codes.size() ? codes[i] : no_case_mode;
}

Result<std::optional<KeyValue>> key_part(const ir::Value& value, std::uint8_t code) {
  return key_of_value(value, code, false, false);
}

}  // namespace

Result<std::optional<RowKey>> row_key(std::span<const ir::Value> row, std::span<const std::size_t> positions,
                                      std::span<const std::uint8_t> codes) {
  RowKey key;
  key.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    auto part = key_part(row[positions[i]], code_at(codes, i));
    if (!part) return std::unexpected(std::move(part.error()));
    if (!*part) return std::optional<RowKey>();
    key.push_back(std::move(**part));
  }
  return std::optional<RowKey>(std::move(key));
}

Result<bool> row_has_key(std::span<const ir::Value> row, std::span<const std::size_t> positions,
                         std::span<const std::uint8_t> codes, const RowKey& key) {
  for (std::size_t i = 0; i < positions.size(); ++i) {
    auto part = key_part(row[positions[i]], code_at(codes, i));
    if (!part) return std::unexpected(std::move(part.error()));
    if (!*part || !key_values_equal(**part, key[i])) return false;
  }
  return true;
}

Result<KeySet> KeySet::from_rows(const MemTable& table, std::span<const std::size_t> positions) {
  KeySet set;
  set.keys_.reserve(table.row_count());
  Row row;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    table.packed_row(r).unpack(row);
    auto key = row_key(row, positions, {});
    if (!key) return std::unexpected(std::move(key.error()));
    if (*key) set.keys_.insert(std::move(**key));
  }
  return set;
}

bool KeySet::insert(RowKey key) { return !keys_.insert(std::move(key)).second; }

Result<KeyIndex> KeyIndex::from_rows(const MemTable& table, std::span<const std::size_t> positions,
                                     std::span<const std::uint8_t> codes) {
  KeyIndex index;
  index.map_.reserve(table.row_count());
  Row row;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    table.packed_row(r).unpack(row);
    auto key = row_key(row, positions, codes);
    if (!key) return std::unexpected(std::move(key.error()));
    if (*key) index.add(**key, r);
  }
  return index;
}

void KeyIndex::add(const RowKey& key, std::uint64_t position) {
  auto& list = map_[key];
  // Positions mostly arrive in ascending order, so this is an append; a binary search keeps
  // the list sorted without re-sorting it on every add.
  list.insert(std::upper_bound(list.begin(), list.end(), position), position);
}

void KeyIndex::remove(const RowKey& key, std::uint64_t position) {
  const auto found = map_.find(key);
  if (found == map_.end()) return;
  std::erase(found->second, position);
}

std::span<const std::uint64_t> KeyIndex::positions(const RowKey& key) const {
  const auto found = map_.find(key);
  if (found == map_.end()) return {};
  return found->second;
}

Result<void> check_not_null(const ir::SourceRef& target, const std::vector<MemColumn>& columns,
                            std::span<const ir::Value> image) {
  const std::size_t width = std::min(columns.size(), image.size());
  for (std::size_t i = 0; i < width; ++i) {
    if (!columns[i].nullable && image[i].is_null()) {
      return std::unexpected(Error::conflict(
          fmt::format("column `{}` of {} cannot be null", columns[i].name.view(), source_text(target))));
    }
  }
  return {};
}

std::vector<ir::Value> stored_key(std::span<const ir::Value> row, std::span<const std::size_t> positions) {
  std::vector<ir::Value> key;
  key.reserve(positions.size());
  for (const std::size_t position : positions) key.push_back(row[position]);
  return key;
}

std::optional<Row> returned_row(std::span<const ir::Value> image, ir::Returning mode,
                                std::span<const std::size_t> key_positions) {
  switch (mode) {
    case ir::Returning::full: return Row(image.begin(), image.end());
    case ir::Returning::keys: {
      std::vector<std::size_t> sorted(key_positions.begin(), key_positions.end());
      std::sort(sorted.begin(), sorted.end());
      return stored_key(image, sorted);
    }
    case ir::Returning::nothing: break;
  }
  return std::nullopt;
}

std::string key_text(std::span<const std::size_t> positions, std::span<const ir::Value> row) {
  std::string out;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) out += ", ";
    out += row[positions[i]].text();
  }
  return out;
}

std::optional<std::size_t> column_named(const MemTable& table, std::string_view name) {
  const auto& columns = table.columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name.view() == name) return i;
  }
  return std::nullopt;
}

Result<KeyPositions> key_positions(const MemTable& table) {
  KeyPositions positions;
  for (const auto& name : table.key()) {
    const auto position = column_named(table, name.view());
    if (!position) return std::unexpected(Error::evaluation(fmt::format("key column `{}` is not a column", name.view())));
    positions.push_back(*position);
  }
  return positions;
}

Result<ir::Value> fit_to_column_type(ir::Value value, const ir::IrType& type) {
  if (type.kind != ir::IrType::Kind::scalar || value.is_null()) return value;
  const ir::ScalarKind target = type.scalar.kind;
  const bool convert =
      (value.kind() == ir::ValueKind::int64 && (target == ir::ScalarKind::decimal || target == ir::ScalarKind::double_)) ||
      (value.kind() == ir::ValueKind::decimal &&
       (target == ir::ScalarKind::double_ ||
        (target == ir::ScalarKind::decimal && (type.scalar.precision || type.scalar.scale))));
  if (!convert) return value;
  auto fitted = value.coerce_scalar(type.scalar);
  if (!fitted) return std::unexpected(Error::evaluation(fmt::format("{} does not fit {}", value.text(), type.text())));
  return std::move(*fitted);
}

Result<ir::Value> conform_to_column(ir::Value value, const MemColumn& column) {
  return fit_to_column_type(std::move(value), column.type);
}

TargetChanges& ChangeList::of(const ir::SourceRef& target) {
  const auto at = std::lower_bound(records_.begin(), records_.end(), target,
                                   [](const TargetChanges& record, const ir::SourceRef& name) {
                                     return SourceRefLess()(record.target, name);
                                   });
  if (at != records_.end() && !SourceRefLess()(target, at->target)) return *at;
  return *records_.insert(at, TargetChanges{target, {}, {}, {}, {}});
}

}  // namespace vorel::residual
