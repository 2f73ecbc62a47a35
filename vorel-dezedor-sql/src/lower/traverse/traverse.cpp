// Hierarchy walks as a recursive common table expression inside a derived table, with the
// statistics statement that lets the executor hold the walk to its limits.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

SqlResult<Statement> key_expr(const LowerCtx& ctx, const std::optional<ir::Collation>& collation,
                              const std::vector<SelectColumn>& columns, std::string_view name) {
  auto column = value_column(columns, name);
  if (!column) return std::unexpected(std::move(column.error()));
  if (!collation) return column->expr;
  return detail::apply_collation(ctx, column->expr, column->collation_name, *collation);
}

std::vector<SelectColumn> rebound(const std::vector<SelectColumn>& columns, const std::vector<ColumnShape>& shapes,
                                  const std::vector<std::string>& names, std::string_view alias) {
  std::vector<SelectColumn> out;
  for (std::size_t i = 0; i < std::min(columns.size(), shapes.size()); ++i) {
    auto column = columns[i];
    if (auto* value = std::get_if<ValueColumn>(&column.column)) {
      value->expr = Statement::from_string(fmt::format("{}.{}", alias, names[std::get<ValueShape>(shapes[i].shape).position]));
    }
    out.push_back(std::move(column));
  }
  return out;
}

}  // namespace

std::optional<std::string> traverse_check_failure(const TraverseCheck& check,
                                                  const std::vector<std::optional<std::int64_t>>& row) {
  auto at = [&](std::size_t i) { return i < row.size() && row[i] ? *row[i] : 0; };
  if (!row.empty() && row[0] && *row[0] > std::int64_t(check.max_depth)) {
    return fmt::format("a hierarchy walk reaches a node more than {} steps away (limit `limits.max_traverse_depth`); "
                       "give a maximum distance or raise it",
                       check.max_depth);
  }
  if (at(1) > check.max_nodes) {
    return fmt::format("a hierarchy walk reaches more than {} keys; raise `limits.max_traverse_nodes`", check.max_nodes);
  }
  if (at(2) > check.max_rows) {
    return fmt::format("a hierarchy walk outputs more than {} rows; raise `limits.max_traverse_rows`", check.max_rows);
  }
  if (check.ordered && at(3) >= 1) {
    return fmt::format("Traverse {}: an ordered walk reaches a node key held by more than one row, or a start node "
                       "again, so the nodes do not form a tree",
                       ir::id_text(ir::PlanId(check.node)));
  }
  return std::nullopt;
}

SqlResult<Select> lower_traverse(LowerCtx& ctx, ir::PlanId id, const ir::TraverseNode& node) {
  const auto& spec = *node.spec;
  auto lowered = lower_node(ctx, node.hierarchy, nullptr);
  if (!lowered) return lowered;
  auto source = unordered_source(ctx, std::move(*lowered));
  if (!source) return source;
  source->count_column.reset();
  auto rendered = render_select(ctx, *source, true, true);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  auto key_column = value_column(source->columns, spec.key.view());
  if (!key_column) return std::unexpected(std::move(key_column.error()));
  auto parent_column = value_column(source->columns, spec.via.view());
  if (!parent_column) return std::unexpected(std::move(parent_column.error()));
  std::optional<ir::Collation> collation = spec.key_collation;
  if (!collation && key_column->type.kind == ir::IrType::Kind::scalar &&
      key_column->type.scalar.kind == ir::ScalarKind::string) {
    collation = ir::Collation{};
  }
  const auto t1 = fresh_alias(ctx, "t");
  const auto t2 = fresh_alias(ctx, "t");
  const auto t3 = fresh_alias(ctx, "t");
  const auto& names = rendered->names;
  const auto n = rebound(source->columns, rendered->shapes, names, "n");
  const auto c = rebound(source->columns, rendered->shapes, names, "c");
  const auto p = rebound(source->columns, rendered->shapes, names, "p");
  auto K = [&](const std::vector<SelectColumn>& cols) { return key_expr(ctx, collation, cols, spec.key.view()); };
  auto P = [&](const std::vector<SelectColumn>& cols) { return key_expr(ctx, collation, cols, spec.via.view()); };
  auto kn = K(n), kc = K(c), kp = K(p), pc = P(c);
  for (const auto* r : {&kn, &kc, &kp, &pc}) {
    if (!*r) return std::unexpected(r->error());
  }
  // The start rows and their key.
  auto start_lowered = lower_node(ctx, node.start, nullptr);
  if (!start_lowered) return start_lowered;
  auto start_source = unordered_source(ctx, std::move(*start_lowered));
  if (!start_source) return start_source;
  auto start = wrap_as_derived(ctx, std::move(*start_source));
  if (!start) return start;
  auto start_column = value_column(start->columns, spec.from.view());
  if (!start_column) return std::unexpected(std::move(start_column.error()));
  Statement sk = start_column->expr;
  if (collation && start_column->type.kind == ir::IrType::Kind::scalar &&
      start_column->type.scalar.kind == ir::ScalarKind::string) {
    auto collated = detail::apply_collation(ctx, sk, start_column->collation_name, *collation);
    if (!collated) return std::unexpected(std::move(collated.error()));
    sk = std::move(*collated);
  }
  auto seed = Statement::from_str("SELECT ");
  seed.append(*kn);
  seed.push_str(" AS k, 0 AS d FROM " + t1 + " AS n WHERE EXISTS (SELECT 1 FROM ");
  seed.append(start->from);
  seed.push_str(" WHERE ");
  seed.append(sk);
  seed.push_str(" = ");
  seed.append(*kn);
  seed.push_str(")");
  const std::uint64_t depth_cap = std::min<std::uint64_t>(std::uint64_t(ctx.traverse_limits.max_depth) + 1, UINT32_MAX);
  const std::uint64_t cap = spec.max_distance ? std::min<std::uint64_t>(*spec.max_distance, depth_cap) : depth_cap;
  const auto raw_key_c = value_column(c, spec.key.view())->expr;
  Statement step = Statement::from_str("SELECT ");
  if (spec.direction == ir::TraverseDirection::down) {
    step.append(*kc);
    step.push_str(" AS k, w.d + 1 AS d FROM " + t2 + " AS w JOIN " + t1 + " AS c ON ");
    step.append(*pc);
    step.push_str(fmt::format(" = w.k WHERE w.d < {} AND ", cap));
    step.append(raw_key_c);
    step.push_str(" IS NOT NULL");
  } else {
    step.append(*kp);
    step.push_str(" AS k, w.d + 1 AS d FROM " + t2 + " AS w JOIN " + t1 + " AS c ON ");
    step.append(*kc);
    step.push_str(" = w.k JOIN " + t1 + " AS p ON ");
    step.append(*kp);
    step.push_str(" = ");
    step.append(*pc);
    step.push_str(fmt::format(" WHERE w.d < {}", cap));
  }
  std::optional<Statement> root_guard;
  if (node.root) {
    std::optional<ir::Value> root;
    const auto& e = ctx.plan.exprs().node(*node.root);
    if (const auto* literal = e.get_if<ir::LiteralExpr>()) {
      root = literal->value;
    } else if (const auto* param = e.get_if<ir::ParamExpr>()) {
      auto bound = detail::bound_param_value(ctx, param->id);
      if (!bound) return std::unexpected(std::move(bound.error()));
      root = std::move(*bound);
    } else {
      return std::unexpected(SqlError::unsupported("a root value that is not a literal or a parameter"));
    }
    if (!root->is_null()) {
      auto parent_raw = value_column(c, spec.via.view());
      auto value = render_literal(ctx, *root, parent_raw->type);
      if (!value) return std::unexpected(std::move(value.error()));
      Statement left = parent_raw->expr;
      Statement right = std::move(*value);
      if (collation) {
        auto pair = detail::collate_pair(ctx, *collation, {left, parent_raw->collation_name}, {right, std::nullopt});
        if (!pair) return std::unexpected(std::move(pair.error()));
        left = std::move(pair->first);
        right = std::move(pair->second);
      }
      Statement guard = left;
      guard.push_str(" <> ");
      guard.append(right);
      step.push_str(" AND ");
      step.append(guard);
      root_guard = std::move(guard);
    }
  }
  const int min_distance = spec.keep_start ? 0 : 1;
  auto prefix = Statement::from_string("WITH RECURSIVE " + t1 + " AS (");
  prefix.append(rendered->sql);
  prefix.push_str("), " + t2 + " (k, d) AS (");
  prefix.append(seed);
  prefix.push_str(" UNION ");
  prefix.append(step);
  prefix.push_str(fmt::format("), {} (k, d) AS (SELECT k, MIN(d) FROM {} WHERE d >= {} GROUP BY k) ", t3, t2, min_distance));
  auto body = Statement::from_string(t1 + " AS n JOIN " + t3 + " AS m ON ");
  body.append(*kn);
  body.push_str(" = m.k");
  const auto int_type = ctx.dialect().cast_type_name(CastTarget::integer);
  const bool ordered = spec.ranking.has_value();
  auto statistics = prefix;
  statistics.push_str(fmt::format("SELECT CAST((SELECT MAX(d) FROM {0}) AS {1}) AS c1, CAST((SELECT COUNT(*) FROM "
                                  "(SELECT k FROM {2} GROUP BY k) AS g) AS {1}) AS c2, CAST((SELECT COUNT(*) FROM ",
                                  t3, int_type, t2));
  statistics.append(body);
  statistics.push_str(fmt::format(") AS {}) AS c3", int_type));
  if (ordered) {
    statistics.push_str(", CAST((SELECT COUNT(*) FROM " + t1 + " AS n JOIN (SELECT k FROM " + t2 + " GROUP BY k) AS g ON ");
    statistics.append(*kn);
    statistics.push_str(fmt::format(" = g.k) - (SELECT COUNT(*) FROM (SELECT k FROM {0} GROUP BY k) AS g2) + (SELECT "
                                    "COUNT(*) FROM {0} AS a WHERE a.d >= 1 AND EXISTS (SELECT 1 FROM {0} AS b WHERE b.d = 0 "
                                    "AND b.k = a.k)) AS {1}) AS c4",
                                    t2, int_type));
  }
  ctx.traverse_checks.push_back(TraverseCheck{std::move(statistics), ctx.traverse_limits.max_nodes,
                                              ctx.traverse_limits.max_rows, ir::index(id), ctx.traverse_limits.max_depth,
                                              ordered});
  const auto count = rendered->column_count;
  if (ordered) {
    // The walk goes down, numbering siblings by their order and building each row's sort path.
    const auto a0 = fresh_alias(ctx, "t");
    const auto a1 = fresh_alias(ctx, "t");
    const auto a2 = fresh_alias(ctx, "t");
    const auto a3 = fresh_alias(ctx, "t");
    if (!ctx.row_types.contains(node.hierarchy)) {
      return std::unexpected(SqlError::internal(fmt::format("no row type for {}", ir::id_text(node.hierarchy))));
    }
    Statement sibling_order;
    for (const auto& item : spec.ranking->siblings) {
      auto key = lower_sort_key(ctx, n, item);
      if (!key) return std::unexpected(std::move(key.error()));
      if (key->unsorted) continue;
      auto text = render_order_key(ctx, *key, false);
      if (!text) return std::unexpected(std::move(text.error()));
      sibling_order.append(*text);
      sibling_order.push_str(", ");
    }
    sibling_order.append(*kn);
    Statement columns_n;
    for (std::size_t i = 0; i < count; ++i) columns_n.push_str(fmt::format("{}n.{} AS {}", i ? ", " : "", names[i], names[i]));
    auto siblings = Statement::from_string(a1 + " AS " + (ctx.caps().materialized_cte ? "MATERIALIZED " : "") + "(SELECT ");
    siblings.append(columns_n);
    siblings.push_str(", ROW_NUMBER() OVER (PARTITION BY ");
    siblings.append(*P(n));
    siblings.push_str(" ORDER BY ");
    siblings.append(sibling_order);
    siblings.push_str(") AS sp FROM " + a0 + " AS n)");
    auto roots = Statement::from_string(a2 + " AS (SELECT ");
    roots.append(*kn);
    roots.push_str(" AS k, ROW_NUMBER() OVER (ORDER BY ");
    roots.append(sibling_order);
    roots.push_str(") AS sp FROM " + a0 + " AS n WHERE EXISTS (SELECT 1 FROM ");
    roots.append(start->from);
    roots.push_str(" WHERE ");
    roots.append(*kn);
    roots.push_str(" = ");
    roots.append(sk);
    roots.push_str("))");
    std::string root_path, step_path, order_expr;
    const bool preorder = spec.ranking->order == ir::TraverseOrder::pre;
    if (ctx.caps().string_sort_path) {
      if (cap > 3448) {
        return std::unexpected(SqlError::unsupported(
            "an ordered Traverse deeper than MariaDB's sort path holds (about 3,400 levels)"));
      }
      root_path = fmt::format("CAST(LPAD(s.sp, 19, '0') AS CHAR({})) COLLATE utf8mb4_bin", 19 * (cap + 1));
      step_path = "CONCAT(w.pth, LPAD(c.sp, 19, '0'))";
      order_expr = preorder ? "w.pth" : "CONCAT(w.pth, ':')";
    } else {
      root_path = "ARRAY[s.sp]";
      step_path = "w.pth || c.sp";
      order_expr = preorder ? "w.pth" : "w.pth || CAST(9223372036854775807 AS bigint)";
    }
    const auto c1 = rebound(source->columns, rendered->shapes, names, "c");
    auto walk_cte = Statement::from_string(a3 + " (k, d, pth) AS (SELECT s.k, 0, " + root_path + " FROM " + a2 +
                                           " AS s UNION ALL SELECT ");
    walk_cte.append(*K(c1));
    walk_cte.push_str(", w.d + 1, " + step_path + " FROM " + a3 + " AS w JOIN " + a1 + " AS c ON ");
    walk_cte.append(*P(c1));
    walk_cte.push_str(fmt::format(" = w.k WHERE w.d < {} AND ", cap));
    walk_cte.append(raw_key_c);
    walk_cte.push_str(" IS NOT NULL");
    if (root_guard) {
      walk_cte.push_str(" AND ");
      walk_cte.append(*root_guard);
    }
    walk_cte.push_str(")");
    auto final_select = Statement::from_string("WITH RECURSIVE " + a0 + " AS (");
    final_select.append(rendered->sql);
    final_select.push_str("), ");
    final_select.append(siblings);
    final_select.push_str(", ");
    final_select.append(roots);
    final_select.push_str(", ");
    final_select.append(walk_cte);
    final_select.push_str(" SELECT ");
    final_select.append(columns_n);
    final_select.push_str(fmt::format(", w.d AS c{}, ROW_NUMBER() OVER (ORDER BY {}) AS c{} FROM {} AS n JOIN {} AS w ON ",
                                      count + 1, order_expr, count + 2, a0, a3));
    final_select.append(*kn);
    final_select.push_str(fmt::format(" = w.k WHERE w.d >= {}", min_distance));
    const auto q = fresh_alias(ctx, "q");
    Select out;
    out.from = Statement::from_str("(");
    out.from.append(final_select);
    out.from.push_str(") AS " + q);
    out.columns = rebound(source->columns, rendered->shapes, names, q);
    const auto int64 = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64));
    out.columns.push_back({ValueColumn{int64, Statement::from_string(fmt::format("{}.c{}", q, count + 1)), std::nullopt,
                                       spec.target, false}});
    out.columns.push_back({ValueColumn{int64, Statement::from_string(fmt::format("{}.c{}", q, count + 2)), std::nullopt,
                                       spec.ranking->rank, false}});
    return out;
  }
  auto walk = prefix;
  walk.push_str("SELECT ");
  for (std::size_t i = 0; i < count; ++i) walk.push_str(fmt::format("n.{0} AS {0}, ", names[i]));
  walk.push_str(fmt::format("m.d AS c{} FROM ", count + 1));
  walk.append(body);
  const auto q = fresh_alias(ctx, "q");
  Select out;
  out.from = Statement::from_str("(");
  out.from.append(walk);
  out.from.push_str(") AS " + q);
  out.columns = rebound(source->columns, rendered->shapes, names, q);
  out.columns.push_back({ValueColumn{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                     Statement::from_string(fmt::format("{}.c{}", q, count + 1)), std::nullopt, spec.target,
                                     false}});
  return out;
}

}  // namespace vorel::sql
