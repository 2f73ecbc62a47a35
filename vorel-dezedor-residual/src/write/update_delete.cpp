#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/mem_write.hpp>
#include <vorel/residual/truth.hpp>

namespace vorel::residual {
namespace {

struct Target {
  const ir::SourceRef* target = nullptr;
  const ir::WriteSelector* selector = nullptr;
  const std::optional<ir::Precondition>* precondition = nullptr;
  const ir::UpdateNode* update = nullptr;  // null for a delete
};

Target target_of(const ir::PlanNode& node) {
  if (const auto* update = node.get_if<ir::UpdateNode>()) {
    return {&update->target, &update->selector, &update->precondition, update};
  }
  const auto* remove = node.get_if<ir::DeleteNode>();
  return {&remove->target, &remove->selector, &remove->precondition, nullptr};
}

Result<Truth> truth_over(EvalScope& scope, ir::ExprId expr, const Row& row, ResidualContext& ctx) {
  auto value = eval_expr(scope, expr, EvalRow::of(row), ctx);
  if (!value) return std::unexpected(std::move(value.error()));
  return as_truth(*value);
}

bool same_key(const std::optional<RowKey>& a, const std::optional<RowKey>& b) {
  if (!a || !b) return !a && !b;
  return KeyListEqual()(*a, *b);
}

}  // namespace

Result<std::vector<Row>> apply_update_or_delete(WriteRun& run, ir::PlanId node) {
  const ResidualProgram& program = run.program();
  ResidualContext& ctx = run.ctx();
  const Target write = target_of(program.plan.node(node));
  const ir::SourceRef& target = *write.target;

  auto found = run.table_for_read(target);
  if (!found) return std::unexpected(std::move(found.error()));
  const MemTable& table = **found;  // read only until every check has passed
  auto positions_result = key_positions(table);
  if (!positions_result) return std::unexpected(std::move(positions_result.error()));
  const KeyPositions& positions = *positions_result;
  const auto& columns = table.columns();
  EvalScope scope(program);

  // Selection, in storage order; the stored rows are unpacked once.
  std::vector<std::size_t> selection;
  std::vector<Row> selected_rows;
  Row row;
  if (const auto* by_key = std::get_if<ir::ByKeySelector>(write.selector)) {
    Row lookup(positions.size());
    std::vector<std::uint8_t> codes(positions.size(), no_case_mode);
    const std::vector<std::uint8_t>* node_codes = nullptr;
    if (const auto entry = program.tables.key_collations.find(node); entry != program.tables.key_collations.end()) {
      node_codes = &entry->second;
    }
    for (std::size_t i = 0; i < by_key->keys.size(); ++i) {
      const ir::KeyExpr& item = by_key->keys[i];
      std::optional<std::size_t> key_index;
      for (std::size_t k = 0; k < table.key().size(); ++k) {
        if (table.key()[k].view() == item.name.view()) {
          key_index = k;
          break;
        }
      }
      if (!key_index) return std::unexpected(Error::internal(node, fmt::format("`{}` is not a key", item.name.view())));
      auto value = eval_expr(scope, item.expr, EvalRow::none(), ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      auto fitted = conform_to_column(std::move(*value), columns[positions[*key_index]]);
      if (!fitted) return std::unexpected(std::move(fitted.error()));
      lookup[*key_index] = std::move(*fitted);
      codes[*key_index] = node_codes && i < node_codes->size() ? (*node_codes)[i] : no_case_mode;
    }
    std::vector<std::size_t> lookup_positions(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) lookup_positions[k] = k;
    auto lookup_key = row_key(lookup, lookup_positions, codes);
    if (!lookup_key) return std::unexpected(std::move(lookup_key.error()));
    if (*lookup_key) {
      for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.packed_row(r).unpack(row);
        auto has = row_has_key(row, positions, codes, **lookup_key);
        if (!has) return std::unexpected(std::move(has.error()));
        if (*has) {
          selection.push_back(r);
          selected_rows.push_back(row);
        }
      }
    }
    if (selection.size() > 1) {
      return std::unexpected(Error::conflict(fmt::format("the key selector of plan#{} matches {} rows of the target",
                                                         ir::index(node), selection.size())));
    }
  } else {
    const ir::ExprId condition = std::get<ir::WhereSelector>(*write.selector).condition;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
      table.packed_row(r).unpack(row);
      auto truth = truth_over(scope, condition, row, ctx);
      if (!truth) return std::unexpected(std::move(truth.error()));
      if (*truth == Truth::true_) {
        selection.push_back(r);
        selected_rows.push_back(row);
      }
    }
  }

  if (*write.precondition) {
    const auto* guard = std::get_if<ir::IfPrecondition>(&**write.precondition);
    if (!guard) return std::unexpected(Error::unsupported("ETag preconditions: the in-memory tables have no entity tags"));
    for (const Row& stored : selected_rows) {
      auto truth = truth_over(scope, guard->expr, stored, ctx);
      if (!truth) return std::unexpected(std::move(truth.error()));
      if (*truth != Truth::true_) return std::unexpected(Error::precondition_failed(target));
    }
  }

  TargetChanges& changes = run.changes().of(target);
  std::vector<Row> output;
  if (!write.update) {
    for (const Row& stored : selected_rows) changes.deleted.push_back(stored_key(stored, positions));
    if (!selection.empty()) {
      auto writable = run.table_for_write(target);
      if (!writable) return std::unexpected(std::move(writable.error()));
      auto& rows = (*writable)->rows_mut();
      std::size_t next_selected = 0;
      std::size_t kept = 0;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (next_selected < selection.size() && selection[next_selected] == r) {
          ++next_selected;
          continue;
        }
        if (kept != r) rows[kept] = std::move(rows[r]);
        ++kept;
      }
      rows.resize(kept);
      run.note_written(target);
    }
    return output;
  }

  // New images, each built from the stored row alone.
  const ir::UpdateNode& update = *write.update;
  std::vector<Row> images;
  images.reserve(selected_rows.size());
  for (const Row& stored : selected_rows) {
    Row image = stored;
    for (const ir::NamedExpr& assignment : update.set) {
      const auto column = column_named(table, assignment.name.view());
      if (!column) return std::unexpected(Error::internal(node, fmt::format("no column `{}`", assignment.name.view())));
      auto value = eval_expr(scope, assignment.expr, EvalRow::of(stored), ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      auto fitted = conform_to_column(std::move(*value), columns[*column]);
      if (!fitted) return std::unexpected(std::move(fitted.error()));
      image[*column] = std::move(*fitted);
    }
    for (const ir::Increment& increment : update.increments) {
      const auto column = column_named(table, increment.field.view());
      if (!column) return std::unexpected(Error::internal(node, fmt::format("no column `{}`", increment.field.view())));
      const ir::Value& before = stored[*column];
      if (before.is_null()) {
        image[*column] = ir::Value::null();
      } else if (const auto* number = before.get_if<std::int64_t>()) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(*number, increment.by, &sum)) {
          return std::unexpected(
              Error::evaluation(fmt::format("int64 overflow incrementing `{}`", increment.field.view())));
        }
        image[*column] = ir::Value::int64(sum);
      } else {
        return std::unexpected(Error::internal(
            node, fmt::format("`{}` holds {}, not an int64", increment.field.view(), debug_text(before))));
      }
    }
    if (auto checked = check_not_null(target, columns, image); !checked) return std::unexpected(std::move(checked.error()));
    images.push_back(std::move(image));
  }

  // Key collisions with untouched rows compare exactly, without collations.
  std::vector<RowKey> new_keys;
  for (const Row& image : images) {
    auto key = row_key(image, positions, {});
    if (!key) return std::unexpected(std::move(key.error()));
    if (*key) new_keys.push_back(std::move(**key));
  }
  const std::unordered_set<std::size_t> selected(selection.begin(), selection.end());
  KeySet collisions;
  if (!new_keys.empty()) {
    KeySet wanted;
    if (new_keys.size() >= 9) {
      for (const RowKey& key : new_keys) wanted.insert(key);
    }
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      if (selected.contains(r)) continue;
      table.packed_row(r).unpack(row);
      if (new_keys.size() < 9) {
        for (const RowKey& key : new_keys) {
          auto has = row_has_key(row, positions, {}, key);
          if (!has) return std::unexpected(std::move(has.error()));
          if (*has) collisions.insert(key);
        }
      } else {
        auto key = row_key(row, positions, {});
        if (!key) return std::unexpected(std::move(key.error()));
        if (*key && wanted.contains(**key)) collisions.insert(std::move(**key));
      }
    }
  }

  KeySet seen;
  for (std::size_t u = 0; u < images.size(); ++u) {
    const Row& image = images[u];
    auto key = row_key(image, positions, {});
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) {
      return std::unexpected(Error::conflict(fmt::format("an update would make a key of {} null", source_text(target))));
    }
    if (collisions.contains(**key) || seen.insert(**key)) {
      return std::unexpected(
          Error::conflict(fmt::format("an update would give two rows of {} the same key", source_text(target))));
    }
    auto old_key = row_key(selected_rows[u], positions, {});
    if (!old_key) return std::unexpected(std::move(old_key.error()));
    if (!same_key(*old_key, *key)) {
      changes.rekeyed.emplace_back(stored_key(selected_rows[u], positions), stored_key(image, positions));
    }
    changes.updated.push_back(stored_key(image, positions));
    if (auto returned = returned_row(image, update.returning, positions)) output.push_back(std::move(*returned));
  }

  if (!images.empty()) {
    auto writable = run.table_for_write(target);
    if (!writable) return std::unexpected(std::move(writable.error()));
    auto& rows = (*writable)->rows_mut();
    for (std::size_t u = 0; u < images.size(); ++u) rows[selection[u]] = PackedRow::pack(images[u]);
    run.note_written(target);
  }
  return output;
}

}  // namespace vorel::residual
