#include "memory_database.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorel::backend {
namespace {

ir::SharedText stored_name(const TableLayout& layout) {
  return ir::SharedText(layout.schema ? fmt::format("{}.{}", *layout.schema, layout.name) : layout.name);
}

residual::MemColumn mem_column(const ColumnLayout& column) {
  residual::MemColumn out{.name = ir::SharedText(column.name), .nullable = column.nullable};
  if (column.type) out.type = ir::IrType::of(column.type->scalar_type());
  if (column.collation && column.type && column.type->kind == catalog::EdmKind::string) {
    out.collation = ir::Collation{.name = {ir::CollationName::Kind::named, ir::SharedText(*column.collation)},
                                  .case_mode = ir::CaseMode::sensitive};
  }
  return out;
}

}  // namespace

std::shared_ptr<MemoryDatabase> MemoryDatabase::open(const OpenRequest& request) {
  auto database = std::make_shared<MemoryDatabase>();
  database->database_ = ir::SharedText(request.database);
  database->reseed_ = request.reseed;
  for (const TableLayout& layout : request.tables) database->add_table(layout, request.seeds);
  return database;
}

void MemoryDatabase::add_table(const TableLayout& layout, const TableSeed* seeds) {
  std::span<const SeedRow> rows;
  if (seeds) {
    if (const auto found = seeds->find(layout.key()); found != seeds->end()) rows = found->second;
  }
  seed_counts_[layout.key()] = rows.size();

  std::vector<residual::MemColumn> columns;
  columns.reserve(layout.columns.size());
  for (const ColumnLayout& column : layout.columns) columns.push_back(mem_column(column));
  std::vector<ir::SharedText> key;
  for (const std::string& name : layout.primary_key) {
    const auto column = std::ranges::find(layout.columns, name, &ColumnLayout::name);
    if (column != layout.columns.end()) key.emplace_back(column->name);
  }
  residual::MemTable table(std::move(columns), std::move(key));
  // The rows are packed into the table here; the caller's seed rows are not kept.
  // A seed row of the wrong width is refused by the seed reader before open; should one reach
  // here, the table starts empty rather than half loaded.
  if (auto loaded = residual::MemTable::load_rows(table, rows)) table = std::move(*loaded);
  const auto generated = std::ranges::find_if(layout.columns, &ColumnLayout::generated);
  if (generated != layout.columns.end()) {
    if (auto with_key = residual::MemTable::with_generated_key(table, generated->name)) table = std::move(*with_key);
  }
  const ir::SourceRef ref{stored_name(layout), database_};
  store_.put_table(ref, table);
  tables_.emplace_back(ref, std::move(table));
}

std::expected<std::shared_ptr<const Backend>, std::string> MemoryDatabase::bind(std::span<const SetBinding> sets) const {
  TableBindings bindings;
  for (const SetBinding& binding : sets) {
    const auto table = std::ranges::find_if(tables_, [&](const LoadedTable& loaded) {
      return loaded.first.set.view() == binding.table && loaded.first.database.view() == database_.view();
    });
    if (table == tables_.end()) {
      return std::unexpected(fmt::format("entity set `{}`: no table `{}`", binding.set.set.view(), binding.table));
    }
    bindings.insert_or_assign(binding.set, table->first);
  }
  return std::make_shared<const StoreBackend>(store_, std::move(bindings));
}

ReseedOutcome MemoryDatabase::reseed() {
  if (!reseed_) return ReseedOutcome{.kind = ReseedOutcome::Kind::not_available};
  for (const auto& [ref, table] : tables_) store_.put_table(ref, table);
  return ReseedOutcome{.kind = ReseedOutcome::Kind::done};
}

std::shared_ptr<OpenedDatabase> MemoryDatabase::reopen(std::span<const TableLayout> tables, const TableSeed* seeds) {
  auto successor = std::make_shared<MemoryDatabase>();
  successor->tables_ = tables_;
  successor->store_ = store_;
  successor->database_ = database_;
  successor->seed_counts_ = seed_counts_;
  successor->reseed_ = reseed_;
  for (const TableLayout& layout : tables) {
    const ir::SharedText name = stored_name(layout);
    const bool present = std::ranges::any_of(successor->tables_, [&](const LoadedTable& loaded) {
      return loaded.first.set.view() == name.view();
    });
    if (!present) successor->add_table(layout, seeds);
  }
  return successor;
}

}  // namespace vorel::backend
