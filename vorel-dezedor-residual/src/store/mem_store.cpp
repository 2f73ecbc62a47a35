#include <vorel/residual/mem_store.hpp>

#include <limits>
#include <mutex>

#include <fmt/format.h>

namespace vorel::residual {

std::string source_text(const ir::SourceRef& source) {
  std::string out(source.set.view());
  out += '@';
  out += source.database.view();
  return out;
}

MemTable::MemTable(std::vector<MemColumn> columns, std::vector<ir::SharedText> key)
    : columns_(std::make_shared<const std::vector<MemColumn>>(std::move(columns))),
      key_(std::make_shared<const std::vector<ir::SharedText>>(std::move(key))) {}

std::vector<PackedRow>& MemTable::rows_mut() {
  if (rows_.use_count() > 1) rows_ = std::make_shared<RowList>(*rows_);
  return rows_->packed_mut();
}

Result<MemTable> MemTable::load_rows(MemTable table, std::span<const Row> rows) {
  const std::size_t width = table.columns().size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != width) {
      return std::unexpected(
          Error::evaluation(fmt::format("row {} has {} cells, expected {}", i, rows[i].size(), width)));
    }
  }
  auto& stored = table.rows_mut();
  stored.reserve(stored.size() + rows.size());
  for (const auto& row : rows) stored.push_back(PackedRow::pack(row));
  return table;
}

Result<MemTable> MemTable::with_generated_key(MemTable table, std::string_view column) {
  const auto& columns = table.columns();
  std::optional<std::size_t> position;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name.view() == column) {
      position = i;
      break;
    }
  }
  if (!position) return std::unexpected(Error::evaluation(fmt::format("no column {}", column)));
  table.generated_key_ = position;
  std::optional<std::int64_t> largest;
  for (const auto& row : *table.rows_->packed()) {
    const ir::Value value = row.value(*position);
    if (const auto* number = value.get_if<std::int64_t>(); number && (!largest || *number > *largest)) largest = *number;
  }
  // Past the largest Int64 there is nothing left to generate; the next insert that needs a
  // key then collides with the stored maximum and is refused as a duplicate.
  table.next_key_ = !largest ? 1 : *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
  return table;
}

struct MemStore::State {
  mutable std::mutex lock;
  SharedTableMap current = std::make_shared<const TableMap>();
};

MemStore::MemStore() : state_(std::make_shared<State>()) {}

MemStore MemStore::from_map(TableMap tables) {
  MemStore store;
  store.state_->current = std::make_shared<const TableMap>(std::move(tables));
  return store;
}

void MemStore::put_table(const ir::SourceRef& name, MemTable table) const {
  auto shared = std::make_shared<const MemTable>(std::move(table));
  std::lock_guard guard(state_->lock);
  auto copy = std::make_shared<TableMap>(*state_->current);
  (*copy)[name] = std::move(shared);
  state_->current = std::move(copy);
}

SharedTableMap MemStore::snapshot() const {
  std::lock_guard guard(state_->lock);
  return state_->current;
}

std::vector<Row> MemStore::rows(const ir::SourceRef& name) const {
  const SharedTableMap map = snapshot();
  const auto found = map->find(name);
  if (found == map->end()) return {};
  const auto& list = *found->second->rows();
  std::vector<Row> out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) list.read(i, out[i]);
  return out;
}

MemTransaction MemStore::begin(std::int32_t mode) const { return MemTransaction(*this, snapshot(), mode); }

namespace {

std::optional<std::uint64_t> version_in(const TableMap& map, const ir::SourceRef& name) {
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return found->second->version();
}

}  // namespace

Result<void> MemTransaction::commit() {
  auto& state = *store_.state_;
  std::lock_guard guard(state.lock);
  for (const SourceSet* set : {&read_set_, &write_set_}) {
    for (const auto& name : *set) {
      if (version_in(*state.current, name) != version_in(*base_, name)) {
        return std::unexpected(Error::serialization_failure(name));
      }
    }
  }
  if (!write_set_.empty()) {
    auto copy = std::make_shared<TableMap>(*state.current);
    for (const auto& name : write_set_) {
      const auto written = working_->find(name);
      if (written == working_->end()) continue;
      auto installed = std::make_shared<MemTable>(*written->second);
      const auto previous = version_in(*state.current, name);
      installed->set_version(previous ? *previous + 1 : 1);
      (*copy)[name] = std::move(installed);
    }
    state.current = std::move(copy);
  }
  working_.reset();
  return {};
}

void MemTransaction::rollback() {
  working_ = base_;
  read_set_.clear();
  write_set_.clear();
}

}  // namespace vorel::residual
