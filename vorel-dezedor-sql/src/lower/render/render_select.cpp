// Turns a clause-level select into SQL text with its output names and column shapes.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include <vorel/sql/lower.hpp>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"

namespace vorel::sql {
namespace {

struct Entry {
  Statement expr;
  std::optional<std::string> wanted;
  bool placeholder = false;
  std::string name;
};

bool read_natively(const ir::IrType& type) {
  if (type.kind != ir::IrType::Kind::scalar) return false;
  using K = ir::ScalarKind;
  switch (type.scalar.kind) {
    case K::boolean: case K::int64: case K::decimal: case K::double_: case K::string: case K::date:
    case K::time_of_day: case K::date_time_offset: case K::guid: return true;
    default: return false;
  }
}

Statement read_expression(const LowerCtx& ctx, const ValueColumn& column) {
  if (!ctx.caps().read_as_text) return column.expr;
  if (ctx.caps().native_scalar_reads && read_natively(column.type)) return column.expr;
  return detail::render_cast(column.expr, "text");
}

class Flattener {
 public:
  Flattener(const LowerCtx& ctx, bool nested, std::vector<Entry>& entries) : ctx_(ctx), nested_(nested), entries_(entries) {}

  ColumnShape visit(const SelectColumn& column) {
    return std::visit([&](const auto& c) { return visit(c); }, column.column);
  }

 private:
  ColumnShape visit(const ValueColumn& c) {
    const auto position = entries_.size();
    entries_.push_back({nested_ ? c.expr : read_expression(ctx_, c), std::string(c.name.view())});
    return {ValueShape{c.type, std::string(c.name.view()), position}};
  }
  ColumnShape visit(const RowColumn& c) {
    const auto position = entries_.size();
    entries_.push_back({c.presence, std::nullopt});
    RowShape shape{{}, position};
    for (const auto& child : c.children) shape.children.push_back(visit(child));
    return {std::move(shape)};
  }
  ColumnShape visit(const NestedColumn& c) {
    const auto position = entries_.size();
    entries_.push_back({c.expr, std::string(c.name.view())});
    return {NestedShape{std::string(c.name.view()), position, c.descriptor}};
  }

  const LowerCtx& ctx_;
  bool nested_;
  std::vector<Entry>& entries_;
};

bool plain_identifier(std::string_view name) {
  if (name.empty() || name.size() > 60) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  std::string lower(name);
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower != "true" && lower != "false";
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether "expr AS name" may be written as "expr" alone.
bool needs_no_alias(const Entry& entry) {
  const auto* text = entry.expr.single_text();
  if (!text) return false;
  if (*text == entry.name) return true;
  if (text->size() <= entry.name.size() + 1 || !text->ends_with(entry.name)) return false;
  const auto prefix = std::string_view(*text).substr(0, text->size() - entry.name.size());
  if (!prefix.ends_with('.') || prefix.size() < 2) return false;
  for (char c : prefix.substr(0, prefix.size() - 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool is_zero_param(const Statement& s) {
  if (s.pieces().size() != 1) return false;
  const auto* value = std::get_if<ir::Value>(&s.pieces()[0]);
  return value && value->kind() == ir::ValueKind::int64 && *value->get_if<std::int64_t>() == 0;
}

void join_into(Statement& out, const std::vector<Statement>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_str(separator);
    out.append(items[i]);
  }
}

void write_page(const LowerCtx& ctx, Statement& out, const SelectPage& page) {
  const bool skip_zero = is_zero_param(page.skip);
  const auto form = ctx.caps().paging_form;
  if (form == 0) {
    if (!skip_zero || ctx.caps().paging_needs_order) {
      out.push_str(" OFFSET ");
      out.append(page.skip);
      out.push_str(" ROWS");
      if (page.take) {
        out.push_str(" FETCH NEXT ");
        out.append(*page.take);
        out.push_str(" ROWS ONLY");
      }
    } else if (page.take) {
      out.push_str(" FETCH FIRST ");
      out.append(*page.take);
      out.push_str(" ROWS ONLY");
    }
    return;
  }
  if (page.take) {
    out.push_str(" LIMIT ");
    out.append(*page.take);
    if (!skip_zero) {
      out.push_str(" OFFSET ");
      out.append(page.skip);
    }
    return;
  }
  if (skip_zero) return;
  out.push_str(form == 1 ? " OFFSET " : form == 2 ? " LIMIT 18446744073709551615 OFFSET " : " LIMIT -1 OFFSET ");
  out.append(page.skip);
}

}  // namespace

SqlResult<Statement> render_order_key(LowerCtx& ctx, const OrderKey& key, bool force) {
  Statement expr = key.expr;
  if (key.collation) {
    auto collated = detail::apply_collation(ctx, key.expr, key.collation_name, *key.collation);
    if (!collated) return std::unexpected(std::move(collated.error()));
    expr = std::move(*collated);
  }
  const std::string_view direction = key.descending ? " DESC" : "";
  Statement out;
  if (key.nulls_unordered) {
    out = std::move(expr);
    out.push_str(direction);
  } else if (ctx.caps().native_nulls_order) {
    out = std::move(expr);
    out.push_str(direction);
    out.push_str(key.nulls_last ? " NULLS LAST" : " NULLS FIRST");
  } else {
    if (force || key.descending != key.nulls_last) out = ctx.dialect().nulls_order_prefix(expr, key.nulls_last);
    out.append(expr);
    out.push_str(direction);
  }
  return out;
}

SqlResult<RenderedSelect> render_select(LowerCtx& ctx, const Select& select, bool nested, bool generated_names) {
  RenderedSelect rendered;
  std::vector<Entry> entries;
  Flattener flattener(ctx, nested, entries);
  for (const auto& column : select.columns) rendered.shapes.push_back(flattener.visit(column));
  if (select.count_column) {
    rendered.count_index = entries.size();
    entries.push_back({*select.count_column, std::nullopt});
  }
  std::vector<std::size_t> key_positions;
  if (nested) {
    for (const auto& key : select.order) {
      std::optional<std::size_t> found;
      if (!generated_names) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (entries[i].expr == key.expr) {
            found = i;
            break;
          }
        }
      }
      if (!found) {
        found = entries.size();
        entries.push_back({key.expr, std::nullopt});
      }
      key_positions.push_back(*found);
    }
  }
  if (entries.empty()) {
    Entry placeholder{Statement::from_str("1"), std::nullopt, true};
    if (select.group_by && select.group_by->empty()) {
      placeholder.expr = Statement::from_string(std::string(ctx.dialect().count_function()) + "(*)");
    }
    entries.push_back(std::move(placeholder));
  }
  // Output names: wanted plain identifiers first, then "c" and the position for the rest.
  std::set<std::string> taken;
  if (!generated_names) {
    for (auto& entry : entries) {
      if (!entry.wanted || !plain_identifier(*entry.wanted)) continue;
      if (!taken.insert(lower_ascii(*entry.wanted)).second) continue;
      entry.name = ctx.dialect().quote_ident(*entry.wanted);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    if (!entry.name.empty()) continue;
    std::string name = "c" + std::to_string(i + 1);
    while (taken.contains(lower_ascii(name))) name += '_';
    taken.insert(lower_ascii(name));
    entry.name = std::move(name);
  }

  Statement& out = rendered.sql;
  out = Statement::from_str("SELECT ");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out.push_str(", ");
    out.append(entries[i].expr);
    if (!entries[i].placeholder && !needs_no_alias(entries[i])) {
      out.push_str(" AS ");
      out.push_str(entries[i].name);
    }
  }
  if (!select.from.empty()) {
    out.push_str(" FROM ");
    out.append(select.from);
  } else if (!select.where.empty() && ctx.caps().from_dual_for_where) {
    out.push_str(" FROM ");
    out.push_str(ctx.dialect().dual_table());
  }
  if (!select.where.empty()) {
    out.push_str(" WHERE ");
    join_into(out, select.where, " AND ");
  }
  if (select.group_by && !select.group_by->empty()) {
    out.push_str(" GROUP BY ");
    join_into(out, *select.group_by, ", ");
  }
  if (!select.qualify.empty()) {
    out.push_str(" QUALIFY ");
    join_into(out, select.qualify, " AND ");
  }
  const bool sorted = std::any_of(select.order.begin(), select.order.end(), [](const OrderKey& k) { return !k.unsorted; });
  bool ordered = false;
  if (sorted && (!nested || select.page)) {
    out.push_str(" ORDER BY ");
    bool first = true;
    for (const auto& key : select.order) {
      if (key.unsorted) continue;
      auto text = render_order_key(ctx, key, false);
      if (!text) return std::unexpected(std::move(text.error()));
      if (!first) out.push_str(", ");
      first = false;
      out.append(*text);
    }
    ordered = true;
  }
  if (select.page) {
    if (!ordered && ctx.caps().paging_needs_order) out.push_str(" ORDER BY (SELECT NULL)");
    write_page(ctx, out, *select.page);
  }
  rendered.column_count = entries.size();
  for (const auto& entry : entries) rendered.names.push_back(entry.name);
  for (auto position : key_positions) rendered.names.push_back(entries[position].name);
  return rendered;
}

std::string fresh_alias(LowerCtx& ctx, std::string_view prefix) {
  char letter = 't';
  for (char c : prefix) {
    if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      letter = char(std::tolower(static_cast<unsigned char>(c)));
      break;
    }
  }
  std::string alias(1, letter);
  for (int n = 2; ctx.aliases.contains(alias); ++n) alias = letter + std::to_string(n);
  ctx.aliases.insert(alias);
  return alias;
}

namespace {

Statement alias_dot(std::string_view alias, std::string_view name) {
  return Statement::from_string(fmt::format("{}.{}", alias, name));
}

void rebind(SelectColumn& column, const ColumnShape& shape, std::string_view alias, const std::vector<std::string>& names) {
  if (auto* value = std::get_if<ValueColumn>(&column.column)) {
    if (const auto* s = std::get_if<ValueShape>(&shape.shape)) value->expr = alias_dot(alias, names[s->position]);
  } else if (auto* row = std::get_if<RowColumn>(&column.column)) {
    if (const auto* s = std::get_if<RowShape>(&shape.shape)) {
      row->presence = alias_dot(alias, names[s->presence]);
      for (std::size_t i = 0; i < std::min(row->children.size(), s->children.size()); ++i) {
        rebind(row->children[i], s->children[i], alias, names);
      }
    }
  } else if (auto* nested = std::get_if<NestedColumn>(&column.column)) {
    if (const auto* s = std::get_if<NestedShape>(&shape.shape)) nested->expr = alias_dot(alias, names[s->position]);
  }
}

}  // namespace

SqlResult<Select> wrap_as_derived(LowerCtx& ctx, Select select) {
  auto rendered = render_select(ctx, select, true, false);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  const auto alias = fresh_alias(ctx, "q");
  Select out;
  out.from = Statement::from_str("(");
  out.from.append(rendered->sql);
  out.from.push_str(")");
  out.from.push_str(ctx.dialect().alias_clause(alias));
  const auto n = std::min(select.columns.size(), rendered->shapes.size());
  for (std::size_t i = 0; i < n; ++i) {
    rebind(select.columns[i], rendered->shapes[i], alias, rendered->names);
    out.columns.push_back(std::move(select.columns[i]));
  }
  for (std::size_t k = 0; k < select.order.size(); ++k) {
    auto key = std::move(select.order[k]);
    key.expr = alias_dot(alias, rendered->names[rendered->column_count + k]);
    out.order.push_back(std::move(key));
  }
  if (select.count_column && rendered->count_index) {
    out.count_column = alias_dot(alias, rendered->names[*rendered->count_index]);
  }
  out.correlated_below = select.correlated_in_where || select.correlated_below;
  return out;
}

SqlResult<Select> unordered_source(LowerCtx& ctx, Select select) {
  if (select.page) {
    auto wrapped = wrap_as_derived(ctx, std::move(select));
    if (!wrapped) return wrapped;
    select = std::move(*wrapped);
  }
  select.order.clear();
  return select;
}

SqlResult<ValueColumnRef> value_column(const std::vector<SelectColumn>& columns, std::string_view name) {
  for (const auto& column : columns) {
    if (column.name() != name) continue;
    const auto* value = std::get_if<ValueColumn>(&column.column);
    if (!value) return std::unexpected(SqlError::internal("a key that is a nested row"));
    return ValueColumnRef{value->type, value->expr, value->collation_name};
  }
  return std::unexpected(SqlError::internal(fmt::format("no key column {}", name)));
}

Statement set_operand(const LowerCtx& ctx, const Statement& operand) {
  if (ctx.caps().set_operand_as_derived_table) {
    auto out = Statement::from_str("SELECT * FROM (");
    out.append(operand);
    out.push_str(")");
    return out;
  }
  return Statement::parenthesize(operand.pieces());
}

SelectColumn columns_from_shapes(const SelectColumn& column, std::size_t& counter, std::string_view alias) {
  if (const auto* value = std::get_if<ValueColumn>(&column.column)) {
    ValueColumn out = *value;
    out.expr = Statement::from_string(fmt::format("{}.c{}", alias, ++counter));
    out.collation_name.reset();
    return {std::move(out)};
  }
  if (const auto* row = std::get_if<RowColumn>(&column.column)) {
    RowColumn out;
    out.name = row->name;
    out.presence = Statement::from_string(fmt::format("{}.c{}", alias, ++counter));
    for (const auto& child : row->children) out.children.push_back(columns_from_shapes(child, counter, alias));
    return {std::move(out)};
  }
  NestedColumn out = std::get<NestedColumn>(column.column);
  out.expr = Statement::from_string(fmt::format("{}.c{}", alias, ++counter));
  return {std::move(out)};
}

}  // namespace vorel::sql
