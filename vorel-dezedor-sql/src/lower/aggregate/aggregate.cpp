// Grouped selects: pre-aggregation columns, then the grouping in place or over a derived table.
#include <fmt/format.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/sql/expr.hpp>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"
#include "lower/aggregate/measure.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

using Kind = ir::MeasureFn::Kind;

using Argument = MeasureArgument;

bool is_scalar(const std::optional<ir::IrType>& type, ir::ScalarKind kind) {
  return type && type->kind == ir::IrType::Kind::scalar && type->scalar.kind == kind;
}

// On a database holding scaled decimals, a decimal without a declared scale is exact decimal text.
bool decimal_text(const LowerCtx& ctx, const std::optional<ir::IrType>& type) {
  return ctx.caps().scaled_decimals && is_scalar(type, ir::ScalarKind::decimal) && !type->scalar.scale;
}

Statement call_text(std::string_view fn, std::string_view prefix, const Statement& x, const std::optional<Statement>& filter,
                    const std::optional<Statement>& window) {
  auto out = Statement::from_str(fn);
  out.push_str(prefix);
  out.append(x);
  out.push_str(")");
  if (filter) {
    out.push_str(" FILTER (WHERE ");
    out.append(*filter);
    out.push_str(")");
  }
  if (window) out.append(*window);
  return out;
}

}  // namespace

SqlResult<Statement> measure_sql(LowerCtx& ctx, const ir::Measure& measure, std::optional<MeasureArgument> arg,
                                 std::optional<Statement> filter, const std::vector<MeasureOrder>& order,
                                 const std::optional<Statement>& window) {
  const auto& caps = ctx.caps();
  const auto& d = ctx.dialect();
  if (filter && !caps.aggregate_filter) {
    auto folded = Statement::from_str("CASE WHEN ");
    folded.append(*filter);
    folded.push_str(" THEN ");
    if (arg) folded.append(arg->sql);
    else folded.push_str("1");
    folded.push_str(" END");
    arg = Argument{std::move(folded), arg ? arg->type : std::nullopt};
    filter.reset();
  }
  const std::string_view prefix = measure.distinct && arg ? "DISTINCT " : "";
  const std::string count = std::string(d.count_function()) + "(";
  const auto int_type = d.cast_type_name(CastTarget::integer);
  switch (measure.func.kind) {
    case Kind::count:
      if (!arg) return call_text(count, "*", Statement{}, filter, window);
      return call_text(count, prefix, arg->sql, filter, window);
    case Kind::min:
    case Kind::max: {
      if (!arg) return std::unexpected(SqlError::internal("min/max without an argument"));
      const bool min = measure.func.kind == Kind::min;
      if (is_scalar(arg->type, ir::ScalarKind::boolean) && !caps.boolean_min_max) {
        return call_text(min ? "bool_and(" : "bool_or(", "", arg->sql, filter, window);
      }
      if (is_scalar(arg->type, ir::ScalarKind::guid) && !caps.uuid_min_max) {
        auto inner = Statement::from_str("CAST(");
        inner.append(arg->sql);
        inner.push_str(" AS text) COLLATE \"C\"");
        return detail::render_cast(call_text(min ? "MIN(" : "MAX(", "", inner, filter, window), "uuid");
      }
      if (decimal_text(ctx, arg->type)) {
        return call_text(min ? "MIN(" : "MAX(", prefix, detail::collated_decimal(arg->sql), filter, window);
      }
      return call_text(min ? "MIN(" : "MAX(", prefix, arg->sql, filter, window);
    }
    case Kind::sum:
    case Kind::avg: {
      if (!arg) return std::unexpected(SqlError::internal("sum/avg without an argument"));
      if (caps.scaled_decimals && is_scalar(arg->type, ir::ScalarKind::decimal) && prefix.empty()) {
        // Decimals add up exactly, to the limits of the decimal range, in the connection's
        // decimal aggregates; a scaled column first becomes its decimal text.
        Statement text = arg->sql;
        if (arg->type->scalar.scale) {
          text = Statement::from_str("vorel_decimal(");
          text.append(arg->sql);
          text.push_str(fmt::format(", {})", unsigned(*arg->type->scalar.scale)));
        }
        const bool sum = measure.func.kind == Kind::sum;
        return call_text(sum ? "vorel_decimal_sum(" : "vorel_decimal_avg(", "", text, filter, window);
      }
      if (caps.scaled_decimals && measure.func.kind == Kind::avg && is_scalar(arg->type, ir::ScalarKind::int64) &&
          prefix.empty()) {
        // The average of integers is an exact decimal; the database's own AVG gives a REAL.
        return call_text("vorel_decimal_avg(", "", arg->sql, filter, window);
      }
      if (decimal_text(ctx, arg->type)) {
        return std::unexpected(SqlError::unsupported(
            "a distinct sum of computed decimals on a database holding decimals as scaled integers"));
      }
      const auto sum = call_text("SUM(", prefix, arg->sql, filter, window);
      if (measure.func.kind == Kind::sum) {
        if (is_scalar(arg->type, ir::ScalarKind::uint128)) {
          // Only a database whose cast of an out-of-range sum fails can report the overflow.
          if (caps.int64_sum_native) {
            return std::unexpected(SqlError::unsupported(fmt::format(
                "a sum of 128-bit integers on {}, which cannot report its overflow", d.display_name())));
          }
          auto out = Statement::from_str("CASE WHEN ");
          out.append(sum);
          out.push_str(" BETWEEN 0 AND 340282366920938463463374607431768211455 THEN ");
          out.append(sum);
          out.push_str(" WHEN ");
          out.append(sum);
          out.push_str(" IS NULL THEN NULL ELSE CAST(");
          out.append(sum);
          out.push_str(" AS ");
          out.push_str(int_type);
          out.push_str(") * 2 END");
          return out;
        }
        if (is_scalar(arg->type, ir::ScalarKind::int64) && !caps.int64_sum_native) return detail::render_cast(sum, int_type);
        return sum;
      }
      if (caps.scaled_decimals && is_scalar(arg->type, ir::ScalarKind::decimal)) {
        return std::unexpected(SqlError::unsupported(
            "a distinct average of decimals held as scaled integers (its scale would be lost)"));
      }
      if (caps.exact_average && !is_scalar(arg->type, ir::ScalarKind::double_)) {
        auto out = Statement::from_str("ROUND(CAST(");
        out.append(sum);
        out.push_str(" AS numeric) / CAST(NULLIF(");
        out.append(call_text(count, prefix, arg->sql, filter, window));
        out.push_str(", 0) AS numeric(40,8)), 8)");
        return out;
      }
      return call_text("AVG(", prefix, arg->sql, filter, window);
    }
    case Kind::concat: {
      if (window) return std::unexpected(SqlError::unsupported("concat over a window"));
      if (!arg) return std::unexpected(SqlError::internal("concat without an argument"));
      std::vector<Statement> items;
      for (const auto& item : order) {
        if (item.key.unsorted) continue;
        auto key = item.key;
        if (item.by_argument) key.expr = arg->sql;
        auto text = render_order_key(ctx, key, true);
        if (!text) return std::unexpected(std::move(text.error()));
        items.push_back(std::move(*text));
      }
      auto order_by = [&](Statement& out) {
        if (items.empty()) return;
        out.push_str(" ORDER BY ");
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i) out.push_str(", ");
          out.append(items[i]);
        }
      };
      Statement out;
      if (caps.group_concat) {
        auto separator = d.string_literal(measure.func.separator.view());
        if (!separator) return std::unexpected(std::move(separator.error()));
        out = Statement::from_str("GROUP_CONCAT(");
        out.push_str(prefix);
        out.append(arg->sql);
        order_by(out);
        out.push_str(" SEPARATOR " + *separator + ")");
      } else {
        out = Statement::from_str("string_agg(");
        out.push_str(prefix);
        out.append(arg->sql);
        out.push_str(", ");
        out.append(Statement::from_param(ir::Value::string(measure.func.separator)));
        order_by(out);
        out.push_str(")");
      }
      if (filter) {
        out.push_str(" FILTER (WHERE ");
        out.append(*filter);
        out.push_str(")");
      }
      return out;
    }
    case Kind::first: break;
  }
  return std::unexpected(SqlError::unsupported("the aggregate First"));
}

namespace {

bool plain_text(const Statement& s) {
  for (const auto& piece : s.pieces()) {
    if (std::holds_alternative<ir::Value>(piece)) return false;
    if (const auto* t = std::get_if<std::string>(&piece); t && t->find("SELECT ") != std::string::npos) return false;
  }
  return true;
}

bool qualified(const Statement& s) {
  for (const auto& piece : s.pieces()) {
    if (const auto* t = std::get_if<std::string>(&piece); t && t->find('.') != std::string::npos) return true;
  }
  return false;
}

std::size_t add_column(std::vector<SelectColumn>& columns, std::string_view letter, ir::IrType type, Statement expr) {
  columns.push_back({ValueColumn{std::move(type), std::move(expr), std::nullopt, ir::SharedText(letter), true}});
  return columns.size() - 1;
}

const ValueColumn* column_at(const std::vector<SelectColumn>& columns, std::size_t i) {
  return std::get_if<ValueColumn>(&columns[i].column);
}

Statement column_ref(const std::vector<SelectColumn>& columns, std::size_t i) {
  const auto* value = column_at(columns, i);
  return value ? value->expr : Statement::from_str("NULL");
}

struct Rendered {
  Statement sql;
  ir::IrType type;
};

SqlResult<Rendered> render_in(LowerCtx& ctx, const std::vector<SelectColumn>& columns, ir::ExprId expr) {
  auto types = type_in_scope(ctx, columns, expr);
  if (!types) return std::unexpected(std::move(types.error()));
  auto sql = render_condition(ctx, Scope{columns, *types}, expr);
  if (!sql) return std::unexpected(std::move(sql.error()));
  return Rendered{std::move(*sql), types->types.get(expr).value_or(ir::IrType::null())};
}

struct GroupRecord {
  std::size_t column = 0;
  ir::IrType type;
  std::optional<ir::Collation> collation;
};
struct OrderRecord {
  std::size_t column = 0;
  ir::SortKey item;
  bool by_argument = false;
};
struct MeasureRecord {
  std::optional<std::size_t> arg;
  ir::IrType arg_type;
  std::optional<std::size_t> filter;
  std::vector<OrderRecord> order;
};

}  // namespace

SqlResult<Select> lower_aggregate(LowerCtx& ctx, ir::PlanId id, const ir::AggregateNode& node, const Correlation* c) {
  auto lowered = lower_node(ctx, node.input, c);
  if (!lowered) return lowered;
  auto input = unordered_source(ctx, std::move(*lowered));
  if (!input) return input;
  if (input->group_by || input->windowed) {
    input = wrap_as_derived(ctx, std::move(*input));
    if (!input) return input;
  }
  auto row = ctx.row_types.find(id);
  if (row == ctx.row_types.end() || !row->second) {
    return std::unexpected(SqlError::internal(fmt::format("no row type for {}", ir::id_text(id))));
  }
  const auto scope = input->columns;
  auto& columns = input->columns;
  std::vector<GroupRecord> groups;
  for (const auto& key : node.groups) {
    auto r = render_in(ctx, scope, key.expr);
    if (!r) return std::unexpected(std::move(r.error()));
    Statement sql = std::move(r->sql);
    if (ctx.caps().boolean_subquery_group_key && r->type.kind == ir::IrType::Kind::scalar &&
        r->type.scalar.kind == ir::ScalarKind::boolean) {
      bool subquery = false;
      for (const auto& piece : sql.pieces()) {
        if (const auto* t = std::get_if<std::string>(&piece); t && t->find(" IN (SELECT ") != std::string::npos) subquery = true;
      }
      if (subquery) {
        auto rewritten = Statement::from_str("((");
        rewritten.append(sql);
        rewritten.push_str(") = TRUE)");
        sql = std::move(rewritten);
      }
    }
    groups.push_back({add_column(columns, "g", r->type, std::move(sql)), r->type, key.collation});
  }
  std::vector<MeasureRecord> measures;
  for (const auto& measure : node.measures) {
    MeasureRecord record;
    if (measure.arg) {
      auto r = render_in(ctx, scope, *measure.arg);
      if (!r) return std::unexpected(std::move(r.error()));
      record.arg_type = r->type;
      record.arg = add_column(columns, "a", r->type, std::move(r->sql));
    }
    if (measure.filter) {
      auto r = render_in(ctx, scope, *measure.filter);
      if (!r) return std::unexpected(std::move(r.error()));
      const auto boolean = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::boolean));
      Statement sql = r->type.kind == ir::IrType::Kind::null ? Statement::from_string(ctx.dialect().typed_null(boolean))
                                                             : std::move(r->sql);
      record.filter = add_column(columns, "f", boolean, std::move(sql));
    }
    for (const auto& item : measure.order) {
      auto r = render_in(ctx, scope, item.expr);
      if (!r) return std::unexpected(std::move(r.error()));
      const bool by_argument = measure.distinct && measure.arg &&
                               ir::Expr::text(ctx.plan.exprs(), item.expr) == ir::Expr::text(ctx.plan.exprs(), *measure.arg) &&
                               item.collation == measure.collation;
      record.order.push_back({add_column(columns, "o", r->type, std::move(r->sql)), item, by_argument});
    }
    measures.push_back(std::move(record));
  }
  bool in_place = true;
  for (const auto& g : groups) {
    const auto* v = column_at(columns, g.column);
    in_place = in_place && v && plain_text(v->expr) && qualified(v->expr);
  }
  for (const auto& m : measures) {
    if (m.order.empty()) continue;
    auto plain_at = [&](std::size_t i) {
      const auto* v = column_at(columns, i);
      return v && plain_text(v->expr);
    };
    if (m.arg) in_place = in_place && plain_at(*m.arg);
    for (const auto& o : m.order) in_place = in_place && plain_at(o.column);
  }
  Select source = std::move(*input);
  if (!in_place) {
    auto wrapped = wrap_as_derived(ctx, std::move(source));
    if (!wrapped) return wrapped;
    source = std::move(*wrapped);
  }
  const auto& refs = source.columns;
  Select out;
  out.from = std::move(source.from);
  out.where = std::move(source.where);
  out.correlated_in_where = source.correlated_in_where;
  out.correlated_below = source.correlated_below;
  out.group_by.emplace();
  const auto& fields = *row->second;
  std::size_t field = 0;
  for (const auto& g : groups) {
    Statement ref = column_ref(refs, g.column);
    const bool string = g.type.kind == ir::IrType::Kind::scalar && g.type.scalar.kind == ir::ScalarKind::string;
    if (g.collation || string) {
      auto collated = detail::apply_collation(ctx, ref, std::nullopt, g.collation.value_or(ir::Collation{}));
      if (!collated) return std::unexpected(std::move(collated.error()));
      ref = std::move(*collated);
    }
    out.group_by->push_back(ref);
    const auto name = field < fields.size() ? fields[field].name : ir::SharedText("g");
    out.columns.push_back({ValueColumn{g.type, std::move(ref), std::nullopt, name, true}});
    ++field;
  }
  for (std::size_t m = 0; m < node.measures.size(); ++m, ++field) {
    const auto& measure = node.measures[m];
    const auto& record = measures[m];
    if (field >= fields.size() || !std::get_if<ir::IrType>(&fields[field].type)) {
      return std::unexpected(SqlError::internal("an aggregate measure that is not a value"));
    }
    std::optional<Argument> arg;
    if (record.arg) {
      Statement ref = column_ref(refs, *record.arg);
      if (measure.collation && record.arg_type.kind == ir::IrType::Kind::scalar &&
          record.arg_type.scalar.kind == ir::ScalarKind::string) {
        auto collated = detail::apply_collation(ctx, ref, std::nullopt, *measure.collation);
        if (!collated) return std::unexpected(std::move(collated.error()));
        ref = std::move(*collated);
      }
      arg = Argument{std::move(ref), record.arg_type};
    }
    std::optional<Statement> filter;
    if (record.filter) filter = ctx.dialect().value_as_predicate(column_ref(refs, *record.filter));
    std::vector<MeasureOrder> order;
    for (const auto& o : record.order) {
      OrderKey key;
      key.collation = o.item.collation;
      key.expr = column_ref(refs, o.column);
      key.descending = o.item.direction == ir::SortDirection::desc;
      key.nulls_last = o.item.nulls == ir::NullsOrder::last;
      key.unsorted = is_constant_expr(ctx.plan.exprs(), o.item.expr);
      order.push_back({std::move(key), o.by_argument});
    }
    auto sql = measure_sql(ctx, measure, std::move(arg), std::move(filter), order, std::nullopt);
    if (!sql) return std::unexpected(std::move(sql.error()));
    ir::IrType type = *std::get_if<ir::IrType>(&fields[field].type);
    if (ctx.caps().scaled_decimals && record.arg_type.kind == ir::IrType::Kind::scalar &&
        record.arg_type.scalar.kind == ir::ScalarKind::decimal) {
      const auto k = measure.func.kind;
      if (k == Kind::min || k == Kind::max || k == Kind::first) type = record.arg_type;
      if (k == Kind::sum) type = ir::IrType::of(ir::ScalarType::decimal(std::nullopt, record.arg_type.scalar.scale));
    }
    out.columns.push_back({ValueColumn{std::move(type), std::move(*sql), std::nullopt, fields[field].name, true}});
  }
  return out;
}

}  // namespace vorel::sql
