#include <limits>

#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/mem_write.hpp>
#include <vorel/residual/operator.hpp>

namespace vorel::residual {
namespace {

std::string node_text(ir::PlanId node) { return fmt::format("plan#{}", ir::index(node)); }

// The source rows of a write, read to their end and charged to the row budget first.
Result<std::vector<Row>> source_rows(WriteRun& run, ir::PlanId node, ir::PlanId source, std::string_view kind) {
  return read_source_rows(run.shared_program(), source, run.ctx(),
                          fmt::format("source rows of {} {}", kind, node_text(node)));
}

// The names of the fields a source node produces, in field order.
std::vector<ir::SharedText> field_names(const ResidualProgram& program, ir::PlanId source) {
  std::vector<ir::SharedText> names;
  const ir::ColumnList& columns = program.tables.row_type(source);
  if (!columns) return names;
  for (const auto& column : *columns) names.push_back(column.name);
  return names;
}

// Maps a source row onto the table's columns by field name.
Result<std::vector<AssignedValue>> map_source_row(const MemTable& table, std::span<const ir::SharedText> names,
                                                  const Row& row, ir::PlanId node) {
  std::vector<AssignedValue> pairs;
  const std::size_t width = std::min(names.size(), row.size());
  for (std::size_t i = 0; i < width; ++i) {
    const auto column = column_named(table, names[i].view());
    if (!column) return std::unexpected(Error::internal(node, fmt::format("no column `{}`", names[i].view())));
    auto value = conform_to_column(row[i], table.columns()[*column]);
    if (!value) return std::unexpected(std::move(value.error()));
    pairs.emplace_back(*column, std::move(*value));
  }
  return pairs;
}

// Gives a new row its generated key, or moves the next key past one the row brings.
void apply_generated_key(MemTable& table, Row& image) {
  const auto column = table.generated_key();
  if (!column) return;
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  ir::Value& cell = image[*column];
  const std::int64_t next = table.next_key();
  if (cell.is_null()) {
    cell = ir::Value::int64(next);
    // Past the largest key nothing is left to generate: the next one repeats it and is refused
    // as a duplicate.
    if (next < largest) table.set_next_key(next + 1);
  } else if (const auto* given = cell.get_if<std::int64_t>(); given && *given >= next) {
    table.set_next_key(*given < largest ? *given + 1 : largest);
  }
}

Result<bool> stored_rows_have_key(const MemTable& table, std::span<const std::size_t> positions,
                                  std::span<const std::uint8_t> codes, const RowKey& key,
                                  std::optional<std::size_t> except = std::nullopt) {
  Row row;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    if (except && r == *except) continue;
    table.packed_row(r).unpack(row);
    auto has = row_has_key(row, positions, codes, key);
    if (!has) return std::unexpected(std::move(has.error()));
    if (*has) return true;
  }
  return false;
}

Error too_many_rows(std::string_view kind, std::size_t rows, std::uint32_t limit) {
  return Error::too_expensive(fmt::format("an {} has {} source rows, more than {}; split the {} or raise "
                                          "`limits.max_insert_rows`",
                                          kind, rows, limit, kind));
}

}  // namespace

Result<std::vector<Row>> apply_insert(WriteRun& run, ir::PlanId node, std::span<const AssignedValue> assigned) {
  const ResidualProgram& program = run.program();
  const auto& insert = *program.plan.node(node).get_if<ir::InsertNode>();
  auto rows = source_rows(run, node, insert.source, "Insert");
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Row> output;
  if (rows->empty()) return output;
  const std::uint32_t limit = run.ctx().limits.max_insert_rows;
  if (rows->size() > limit) return std::unexpected(too_many_rows("insert", rows->size(), limit));
  const auto names = field_names(program, insert.source);
  const ir::SourceRef& target = insert.target;
  std::optional<KeySet> keys;  // built on the first row that needs it, when there are several

  for (std::size_t r = 0; r < rows->size(); ++r) {
    auto table = run.table_for_write(target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto positions = key_positions(**table);
    if (!positions) return std::unexpected(std::move(positions.error()));
    const auto& columns = (*table)->columns();

    Row image(columns.size());
    auto pairs = map_source_row(**table, names, (*rows)[r], node);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    for (auto& [column, value] : *pairs) image[column] = std::move(value);
    for (const auto& [column, value] : assigned) {
      auto fitted = conform_to_column(value, columns[column]);
      if (!fitted) return std::unexpected(std::move(fitted.error()));
      image[column] = std::move(*fitted);
    }
    apply_generated_key(**table, image);
    if (auto checked = check_not_null(target, columns, image); !checked) return std::unexpected(std::move(checked.error()));

    auto key = row_key(image, *positions, {});
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) {
      return std::unexpected(
          Error::conflict(fmt::format("a key field of the row inserted into {} is null", source_text(target))));
    }
    bool duplicate = false;
    if (rows->size() == 1) {
      auto found = stored_rows_have_key(**table, *positions, {}, **key);
      if (!found) return std::unexpected(std::move(found.error()));
      duplicate = *found;
    } else {
      if (!keys) {
        auto built = KeySet::from_rows(**table, *positions);
        if (!built) return std::unexpected(std::move(built.error()));
        keys = std::move(*built);
      }
      duplicate = keys->insert(**key);
    }
    if (duplicate) {
      return std::unexpected(Error::conflict(fmt::format("{} already has a row with key ({})", source_text(target),
                                                         key_text(*positions, image))));
    }

    (*table)->rows_mut().push_back(PackedRow::pack(image));
    run.changes().of(target).inserted.push_back(stored_key(image, *positions));
    if (auto returned = returned_row(image, insert.returning, *positions)) output.push_back(std::move(*returned));
    run.note_written(target);

    for (const ir::NestedInsert& nested : insert.nested) {
      if (nested.parent_row != r) continue;
      const ir::SourceRef& child_target = nested.navigation.target;
      auto parent_table = run.table_for_read(target);
      if (!parent_table) return std::unexpected(std::move(parent_table.error()));
      auto child_table = run.table_for_read(child_target);
      if (!child_table) return std::unexpected(std::move(child_table.error()));
      std::vector<AssignedValue> links;
      for (const ir::KeyPair& link : nested.navigation.keys) {
        const auto parent_column = column_named(**parent_table, link.outer.view());
        if (!parent_column) {
          return std::unexpected(Error::internal(nested.plan, fmt::format("no parent column `{}`", link.outer.view())));
        }
        const auto child_column = column_named(**child_table, link.inner.view());
        if (!child_column) {
          return std::unexpected(Error::internal(nested.plan, fmt::format("no child column `{}`", link.inner.view())));
        }
        links.emplace_back(*child_column, image[*parent_column]);
      }
      auto child_rows = apply_insert(run, nested.plan, links);
      if (!child_rows) return std::unexpected(std::move(child_rows.error()));
      if (child_target.set.view() == target.set.view() && child_target.database.view() == target.database.view()) {
        keys.reset();
      }
    }
  }
  return output;
}

Result<std::vector<Row>> apply_upsert(WriteRun& run, ir::PlanId node) {
  const ResidualProgram& program = run.program();
  const auto& upsert = *program.plan.node(node).get_if<ir::UpsertNode>();
  auto rows = source_rows(run, node, upsert.source, "Upsert");
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Row> output;
  if (rows->empty()) return output;
  // The insert limit holds for every row an upsert may add.
  const std::uint32_t limit = run.ctx().limits.max_insert_rows;
  if (rows->size() > limit) return std::unexpected(too_many_rows("upsert", rows->size(), limit));
  const auto names = field_names(program, upsert.source);
  const ir::SourceRef& target = upsert.target;
  std::vector<std::uint8_t> codes;
  if (const auto found = program.tables.key_collations.find(node); found != program.tables.key_collations.end()) {
    codes = found->second;
  }
  codes.resize(upsert.key.size(), no_case_mode);
  KeySet source_keys;
  std::optional<KeyIndex> by_upsert_key;
  std::optional<KeyIndex> by_table_key;
  const bool many = rows->size() > 1;

  for (const Row& source : *rows) {
    auto table = run.table_for_write(target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto positions = key_positions(**table);
    if (!positions) return std::unexpected(std::move(positions.error()));
    const auto& columns = (*table)->columns();
    auto pairs = map_source_row(**table, names, source, node);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    KeyPositions field_positions;
    for (const ir::KeyField& field : upsert.key) {
      const auto column = column_named(**table, field.name.view());
      if (!column) return std::unexpected(Error::internal(node, fmt::format("no column `{}`", field.name.view())));
      field_positions.push_back(*column);
    }
    Row source_image(columns.size());
    for (const auto& [column, value] : *pairs) source_image[column] = value;

    auto upsert_key = row_key(source_image, field_positions, codes);
    if (!upsert_key) return std::unexpected(std::move(upsert_key.error()));
    std::vector<std::uint64_t> matches;
    if (*upsert_key) {
      if (source_keys.insert(**upsert_key)) {
        return std::unexpected(Error::conflict(fmt::format("the source of Upsert {} has more than one row with key ({}) for {}",
                                                           node_text(node), key_text(field_positions, source_image),
                                                           source_text(target))));
      }
      if (!many) {
        Row row;
        for (std::size_t r = 0; r < (*table)->row_count(); ++r) {
          (*table)->packed_row(r).unpack(row);
          auto has = row_has_key(row, field_positions, codes, **upsert_key);
          if (!has) return std::unexpected(std::move(has.error()));
          if (*has) matches.push_back(r);
        }
      } else {
        if (!by_upsert_key) {
          auto built = KeyIndex::from_rows(**table, field_positions, codes);
          if (!built) return std::unexpected(std::move(built.error()));
          auto built_table = KeyIndex::from_rows(**table, *positions, {});
          if (!built_table) return std::unexpected(std::move(built_table.error()));
          by_upsert_key = std::move(*built);
          by_table_key = std::move(*built_table);
        }
        const auto found = by_upsert_key->positions(**upsert_key);
        matches.assign(found.begin(), found.end());
      }
    }
    TargetChanges& changes = run.changes().of(target);
    if (matches.size() > 1) {
      std::string key_names;
      for (std::size_t i = 0; i < upsert.key.size(); ++i) {
        if (i > 0) key_names += ", ";
        key_names += upsert.key[i].name.view();
      }
      return std::unexpected(Error::conflict(
          fmt::format("upsert key ({}) matches {} rows of {}", key_names, matches.size(), source_text(target))));
    }

    Row final_image;
    if (matches.size() == 1) {
      const std::size_t p = matches.front();
      const Row stored = (*table)->packed_row(p).unpack();
      Row image = stored;
      for (const auto& [column, value] : *pairs) image[column] = value;
      if (auto checked = check_not_null(target, columns, image); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      auto old_key = row_key(stored, *positions, {});
      if (!old_key) return std::unexpected(std::move(old_key.error()));
      auto new_key = row_key(image, *positions, {});
      if (!new_key) return std::unexpected(std::move(new_key.error()));
      // An update may not leave the row without a key: the insert path refuses one, and a row
      // nobody can address again is lost to every later write.
      if (!*new_key) {
        return std::unexpected(
            Error::conflict(fmt::format("an upsert would make a key of {} null", source_text(target))));
      }
      const bool same = *old_key && KeyListEqual()(**old_key, **new_key);
      if (!same) {
        bool taken = false;
        if (by_table_key) {
          for (const std::uint64_t other : by_table_key->positions(**new_key)) taken = taken || other != p;
        } else {
          auto found = stored_rows_have_key(**table, *positions, {}, **new_key, p);
          if (!found) return std::unexpected(std::move(found.error()));
          taken = *found;
        }
        if (taken) {
          return std::unexpected(
              Error::conflict(fmt::format("an upsert would give two rows of {} the same key", source_text(target))));
        }
        changes.rekeyed.emplace_back(stored_key(stored, *positions), stored_key(image, *positions));
      }
      if (by_upsert_key) {
        auto stored_upsert_key = row_key(stored, field_positions, codes);
        if (!stored_upsert_key) return std::unexpected(std::move(stored_upsert_key.error()));
        auto image_upsert_key = row_key(image, field_positions, codes);
        if (!image_upsert_key) return std::unexpected(std::move(image_upsert_key.error()));
        if (*stored_upsert_key) by_upsert_key->remove(**stored_upsert_key, p);
        if (*image_upsert_key) by_upsert_key->add(**image_upsert_key, p);
        if (*old_key) by_table_key->remove(**old_key, p);
        by_table_key->add(**new_key, p);
      }
      (*table)->rows_mut()[p] = PackedRow::pack(image);
      changes.updated.push_back(stored_key(image, *positions));
      final_image = std::move(image);
    } else {
      Row image = std::move(source_image);
      apply_generated_key(**table, image);
      if (auto checked = check_not_null(target, columns, image); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      auto key = row_key(image, *positions, {});
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) {
        return std::unexpected(
            Error::conflict(fmt::format("a key field of the row upserted into {} is null", source_text(target))));
      }
      bool taken = false;
      if (by_table_key) {
        taken = !by_table_key->positions(**key).empty();
      } else {
        auto found = stored_rows_have_key(**table, *positions, {}, **key);
        if (!found) return std::unexpected(std::move(found.error()));
        taken = *found;
      }
      if (taken) {
        return std::unexpected(
            Error::conflict(fmt::format("{} already has a row with this primary key", source_text(target))));
      }
      if (by_upsert_key) {
        const std::uint64_t position = (*table)->row_count();
        auto image_upsert_key = row_key(image, field_positions, codes);
        if (!image_upsert_key) return std::unexpected(std::move(image_upsert_key.error()));
        if (*image_upsert_key) by_upsert_key->add(**image_upsert_key, position);
        by_table_key->add(**key, position);
      }
      (*table)->rows_mut().push_back(PackedRow::pack(image));
      changes.inserted.push_back(stored_key(image, *positions));
      final_image = std::move(image);
    }
    if (auto returned = returned_row(final_image, upsert.returning, *positions)) output.push_back(std::move(*returned));
    run.note_written(target);
  }
  return output;
}

}  // namespace vorel::residual
