// Joins: key-batch semi-joins as one more WHERE condition, the rest as join text over two rows.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "expr/renderer.hpp"
#include "lower/join/grouped_side.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

const std::string presence_name = std::string(1, '\0') + "present";

struct BatchKey {
  Statement expr;
  std::size_t input_column = 0;
  std::optional<std::uint8_t> scale;  // a decimal held as a scaled integer
};

// The left/right column names of a condition made only of equalities between the two sides.
std::optional<std::vector<std::pair<std::string, std::size_t>>> batch_pairs(const LowerCtx& ctx, const ir::JoinNode& join,
                                                                           const ir::InputNode& input) {
  const auto& arena = ctx.plan.exprs();
  std::vector<ir::ExprId> conjuncts;
  if (const auto* all = arena.node(join.on).get_if<ir::AndExpr>()) conjuncts = all->items;
  else conjuncts.push_back(join.on);
  if (conjuncts.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::size_t>> pairs;
  auto step = [&](ir::ExprId id, const ir::SharedText& binding) -> std::optional<std::string> {
    const auto* field = arena.node(id).get_if<ir::FieldExpr>();
    if (!field || field->field.var || field->field.path.size() != 2 || field->field.path[0] != binding.view()) {
      return std::nullopt;
    }
    return std::string(field->field.path[1].view());
  };
  for (auto id : conjuncts) {
    const auto* cmp = arena.node(id).get_if<ir::CompareExpr>();
    if (!cmp || cmp->op != ir::CompareOp::eq) return std::nullopt;
    auto left = step(cmp->lhs, join.outer_alias);
    auto right = step(cmp->rhs, join.inner_alias);
    if (!left || !right) return std::nullopt;
    std::size_t position = input.columns.size();
    for (std::size_t i = 0; i < input.columns.size(); ++i) {
      if (input.columns[i].name == *right) position = i;
    }
    if (position == input.columns.size()) return std::nullopt;
    pairs.emplace_back(std::move(*left), position);
  }
  return pairs;
}

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

SqlResult<Statement> batch_value(const LowerCtx& ctx, const BatchKey& key, const ir::InputNode& input, const ir::Value& v) {
  if (!key.scale) return render_literal(ctx, v, input.columns[key.input_column].type);
  if (v.is_null()) return Statement::from_str("NULL");
  __int128 m = 0;
  unsigned from = 0;
  if (const auto* i = v.get_if<std::int64_t>()) {
    m = *i;
  } else if (const auto* d = v.get_if<ir::Decimal>()) {
    m = d->negative ? -__int128(d->mantissa) : __int128(d->mantissa);
    from = d->scale;
  } else {
    return std::unexpected(SqlError::unsupported(fmt::format("a key {} for a decimal column", v.text())));
  }
  for (; from > *key.scale; --from) {
    if (m % 10) return Statement::from_str("NULL");
    m /= 10;
  }
  for (; from < *key.scale; ++from) {
    m *= 10;
    if (m > __int128(INT64_MAX) || m < __int128(INT64_MIN)) return Statement::from_str("NULL");
  }
  if (m > __int128(INT64_MAX) || m < __int128(INT64_MIN)) return Statement::from_str("NULL");
  return Statement::from_param(ir::Value::int64(std::int64_t(m)));
}

void join_into(Statement& out, const std::vector<Statement>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_str(separator);
    out.append(items[i]);
  }
}

SqlResult<Select> key_batch_join(LowerCtx& ctx, const ir::JoinNode& join, const ir::InputNode& input,
                                 const std::vector<std::pair<std::string, std::size_t>>& pairs, const Correlation* c) {
  auto rows = ctx.inputs.find(input.slot);
  if (rows == ctx.inputs.end()) return std::unexpected(SqlError::internal(fmt::format("no rows for {}", ir::id_text(join.inner))));
  auto left = lower_node(ctx, join.outer, c);
  if (!left) return left;
  if (left->page || left->group_by || left->windowed) {
    left = wrap_as_derived(ctx, std::move(*left));
    if (!left) return left;
  }
  std::vector<BatchKey> keys;
  for (const auto& [name, position] : pairs) {
    auto column = value_column(left->columns, name);
    if (!column) return std::unexpected(std::move(column.error()));
    BatchKey key{std::move(column->expr), position, std::nullopt};
    if (ctx.caps().scaled_decimals && column->type.kind == ir::IrType::Kind::scalar &&
        column->type.scalar.kind == ir::ScalarKind::decimal) {
      if (!column->type.scalar.scale) return std::unexpected(SqlError::unsupported("a decimal key without a declared scale"));
      key.scale = column->type.scalar.scale;
    }
    keys.push_back(std::move(key));
  }
  const auto& batch = rows->second;
  Statement predicate;
  if (batch.empty()) {
    predicate = Statement::from_str("1 = 0");
  } else if (ctx.caps().array_key_batches) {
    std::vector<Statement> arrays;
    for (const auto& key : keys) {
      const auto& type = input.columns[key.input_column].type;
      if (type.kind != ir::IrType::Kind::scalar) return std::unexpected(SqlError::unsupported("a key batch of a structured key"));
      std::vector<ir::Value> items;
      for (const auto& row : batch) items.push_back(row.at(key.input_column));
      auto collection = ir::CollectionValue::make(type.scalar, std::move(items));
      if (!collection) return std::unexpected(SqlError::internal("a key batch: " + collection.error().text()));
      arrays.push_back(Statement::from_param(ir::Value(ir::Value::Storage(std::move(*collection)))));
    }
    if (keys.size() == 1) {
      predicate = keys[0].expr;
      predicate.push_str(" = ANY(");
      predicate.append(arrays[0]);
      predicate.push_str(")");
    } else {
      std::vector<Statement> exprs;
      for (const auto& key : keys) exprs.push_back(key.expr);
      predicate = Statement::from_str("(");
      join_into(predicate, exprs, ", ");
      predicate.push_str(") IN (SELECT * FROM unnest(");
      join_into(predicate, arrays, ", ");
      predicate.push_str("))");
    }
  } else {
    const auto count = ctx.caps().pad_key_batches ? next_power_of_two(batch.size()) : batch.size();
    std::vector<std::vector<Statement>> values;
    for (std::size_t r = 0; r < count; ++r) {
      const auto& row = batch[std::min(r, batch.size() - 1)];
      values.emplace_back();
      for (const auto& key : keys) {
        auto v = batch_value(ctx, key, input, row.at(key.input_column));
        if (!v) return std::unexpected(std::move(v.error()));
        values.back().push_back(std::move(*v));
      }
    }
    if (keys.size() == 1) {
      predicate = keys[0].expr;
      predicate.push_str(" IN (");
      for (std::size_t r = 0; r < values.size(); ++r) {
        if (r) predicate.push_str(", ");
        predicate.append(values[r][0]);
      }
      predicate.push_str(")");
    } else if (ctx.caps().row_value_in) {
      std::vector<Statement> exprs;
      for (const auto& key : keys) exprs.push_back(key.expr);
      predicate = Statement::from_str("(");
      join_into(predicate, exprs, ", ");
      predicate.push_str(") IN (");
      for (std::size_t r = 0; r < values.size(); ++r) {
        if (r) predicate.push_str(", ");
        predicate.push_str("(");
        join_into(predicate, values[r], ", ");
        predicate.push_str(")");
      }
      predicate.push_str(")");
    } else {
      predicate = Statement::from_str("(");
      for (std::size_t r = 0; r < values.size(); ++r) {
        if (r) predicate.push_str(" OR ");
        predicate.push_str("(");
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (k) predicate.push_str(" AND ");
          predicate.push_str("(");
          predicate.append(keys[k].expr);
          predicate.push_str(" = ");
          predicate.append(values[r][k]);
          predicate.push_str(")");
        }
        predicate.push_str(")");
      }
      predicate.push_str(")");
    }
  }
  if (!batch.empty()) predicate.mark();
  left->where.push_back(Statement::parenthesize(predicate.pieces()));
  return left;
}

bool plain(const Select& s) {
  return !s.from.empty() && s.where.empty() && s.order.empty() && !s.group_by && !s.page && !s.count_column &&
         !s.windowed && !s.correlated_in_where;
}

bool plain_table(const Select& s) {
  if (!plain(s)) return false;
  const auto* text = s.from.single_text();
  return text && text->find('(') == std::string::npos && text->find(',') == std::string::npos &&
         text->find(" JOIN ") == std::string::npos;
}

void add_presence_column(Select& s) {
  s.columns.push_back({ValueColumn{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), Statement::from_str("1"),
                                   std::nullopt, ir::SharedText(presence_name), false}});
}

Statement take_presence(Select& s) {
  auto last = std::move(s.columns.back());
  s.columns.pop_back();
  if (auto* value = std::get_if<ValueColumn>(&last.column)) return std::move(value->expr);
  return Statement::from_str("1");
}

std::optional<Statement> presence_key(const LowerCtx& ctx, ir::PlanId right, const Select& s) {
  auto row = ctx.row_types.find(right);
  if (row == ctx.row_types.end() || !row->second) return std::nullopt;
  for (const auto& field : *row->second) {
    if (field.nullable) continue;
    for (const auto& column : s.columns) {
      if (column.name() != field.name) continue;
      const auto* value = std::get_if<ValueColumn>(&column.column);
      if (value && value->type.kind == ir::IrType::Kind::scalar && value->type.scalar.kind == ir::ScalarKind::int64 &&
          value->expr.single_text()) {
        return value->expr;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<SelectColumn> null_row_columns(const LowerCtx& ctx, const std::vector<SelectColumn>& columns) {
  std::vector<SelectColumn> out;
  for (const auto& column : columns) {
    if (const auto* value = std::get_if<ValueColumn>(&column.column)) {
      ValueColumn copy = *value;
      copy.expr = Statement::from_string(ctx.dialect().typed_null(value->type));
      out.push_back({std::move(copy)});
    } else if (const auto* row = std::get_if<RowColumn>(&column.column)) {
      out.push_back({RowColumn{null_row_columns(ctx, row->children), Statement::from_str("NULL"), row->name}});
    } else {
      auto copy = std::get<NestedColumn>(column.column);
      copy.expr = Statement::from_str("NULL");
      out.push_back({std::move(copy)});
    }
  }
  return out;
}

Statement exists_condition(bool negated, const Statement& from, const Statement& condition) {
  auto out = Statement::from_str(negated ? "NOT EXISTS (SELECT 1 FROM " : "EXISTS (SELECT 1 FROM ");
  out.append(from);
  out.push_str(" WHERE ");
  out.append(condition);
  out.push_str(")");
  return out;
}

}  // namespace

SqlResult<Select> lower_join(LowerCtx& ctx, const ir::JoinNode& join, const Correlation* c) {
  if (join.kind == ir::JoinKind::semi) {
    if (const auto* input = ctx.plan.node(join.inner).get_if<ir::InputNode>()) {
      if (auto pairs = batch_pairs(ctx, join, *input)) return key_batch_join(ctx, join, *input, *pairs, c);
    }
  }
  auto left = lower_node(ctx, join.outer, c);
  if (!left) return left;
  left = unordered_source(ctx, std::move(*left));
  if (!left) return left;
  auto right = lower_node(ctx, join.inner, nullptr);
  if (!right) return right;
  right = unordered_source(ctx, std::move(*right));
  if (!right) return right;
  for (auto id : {join.outer, join.inner}) {
    if (!ctx.row_types.contains(id)) return std::unexpected(SqlError::internal(fmt::format("no row type for {}", ir::id_text(id))));
  }
  if (join.kind == ir::JoinKind::left && ctx.caps().grouped_left_join) {
    auto grouped = grouped_side_as_subselects(ctx, join, *left, *right);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    if (*grouped) return std::move(**grouped);
  }
  const bool full = join.kind == ir::JoinKind::full;
  Statement left_presence = Statement::from_str("1");
  Statement right_presence = Statement::from_str("1");
  bool right_presence_added = false;
  std::optional<Statement> right_key;
  if (full) {
    add_presence_column(*left);
    add_presence_column(*right);
    left = wrap_as_derived(ctx, std::move(*left));
    if (!left) return left;
    right = wrap_as_derived(ctx, std::move(*right));
    if (!right) return right;
    left_presence = take_presence(*left);
    right_presence = take_presence(*right);
  } else {
    if (join.kind == ir::JoinKind::left) {
      if (plain_table(*right)) right_key = presence_key(ctx, join.inner, *right);
      if (!right_key) {
        add_presence_column(*right);
        right_presence_added = true;
      }
    }
    if (!plain(*left)) {
      left = wrap_as_derived(ctx, std::move(*left));
      if (!left) return left;
    }
    if (!plain_table(*right) || right_presence_added) {
      right = wrap_as_derived(ctx, std::move(*right));
      if (!right) return right;
    }
    if (right_key) right_presence = *right_key;
    else if (right_presence_added) right_presence = take_presence(*right);
  }
  const bool correlated_below = left->correlated_in_where || left->correlated_below;
  std::vector<SelectColumn> joined{{RowColumn{left->columns, left_presence, join.outer_alias}},
                                   {RowColumn{right->columns, right_presence, join.inner_alias}}};
  auto types = type_in_scope(ctx, joined, join.on);
  if (!types) return std::unexpected(std::move(types.error()));
  const Scope scope{joined, *types};
  auto condition = ctx.caps().predicates_need_values ? render_predicate(ctx, scope, join.on, false)
                                                     : render_condition(ctx, scope, join.on);
  if (!condition) return std::unexpected(std::move(condition.error()));
  const bool subquery = has_subquery(ctx.plan.exprs(), join.on);

  auto left_join = [&](Select& l, Select& r) -> SqlResult<Select> {
    Select out;
    out.from = l.from;
    if (!ctx.caps().left_join_subquery_on && subquery) {
      // The right row, its presence included, is read through the lateral table's alias.
      Select filtered = r;
      filtered.where.push_back(*condition);
      add_presence_column(filtered);
      std::get<ValueColumn>(filtered.columns.back().column).expr = std::get<RowColumn>(joined[1].column).presence;
      auto rendered = render_select(ctx, filtered, true, true);
      if (!rendered) return std::unexpected(std::move(rendered.error()));
      const auto alias = fresh_alias(ctx, "q");
      out.from.push_str(" LEFT JOIN LATERAL (");
      out.from.append(rendered->sql);
      out.from.push_str(") AS " + alias + " ON TRUE");
      std::size_t counter = 0;
      std::vector<SelectColumn> right_columns;
      for (const auto& column : filtered.columns) right_columns.push_back(columns_from_shapes(column, counter, alias));
      auto presence = std::get<ValueColumn>(right_columns.back().column).expr;
      right_columns.pop_back();
      out.columns = {joined[0], {RowColumn{std::move(right_columns), std::move(presence), join.inner_alias}}};
      return out;
    }
    out.from.push_str(" LEFT JOIN ");
    out.from.append(r.from);
    out.from.push_str(" ON ");
    out.from.append(*condition);
    out.columns = joined;
    return out;
  };

  Select out;
  switch (join.kind) {
    case ir::JoinKind::inner:
      out.from = left->from;
      out.from.push_str(" INNER JOIN ");
      out.from.append(right->from);
      out.from.push_str(" ON ");
      out.from.append(*condition);
      out.columns = std::move(joined);
      break;
    case ir::JoinKind::left: {
      auto built = left_join(*left, *right);
      if (!built) return built;
      out = std::move(*built);
      break;
    }
    case ir::JoinKind::semi:
    case ir::JoinKind::anti:
      out.from = left->from;
      out.where.push_back(exists_condition(join.kind == ir::JoinKind::anti, right->from, *condition));
      out.columns = left->columns;
      break;
    case ir::JoinKind::full: {
      auto first = left_join(*left, *right);
      if (!first) return first;
      Select second;
      second.from = right->from;
      second.where.push_back(exists_condition(true, left->from, *condition));
      second.columns = {{RowColumn{null_row_columns(ctx, left->columns), Statement::from_str("NULL"), join.outer_alias}},
                        joined[1]};
      auto a = render_select(ctx, *first, true, true);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = render_select(ctx, second, true, true);
      if (!b) return std::unexpected(std::move(b.error()));
      const auto alias = fresh_alias(ctx, "q");
      out.from = Statement::from_str("(");
      out.from.append(set_operand(ctx, a->sql));
      out.from.push_str(" UNION ALL ");
      out.from.append(set_operand(ctx, b->sql));
      out.from.push_str(")");
      out.from.push_str(ctx.dialect().alias_clause(alias));
      std::size_t counter = 0;
      for (const auto& column : first->columns) out.columns.push_back(columns_from_shapes(column, counter, alias));
      out.correlated_below = true;
      return out;
    }
  }
  out.correlated_below = correlated_below;
  return out;
}

}  // namespace vorel::sql
