// IN lists, IN over collections and sub-plans, regular expressions, and correlated sub-plans.
#include <algorithm>

#include <fmt/format.h>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"

namespace vorel::sql::detail {
namespace {

using Int128 = __int128;

Statement false_value(const LowerCtx& ctx) {
  return ctx.dialect().value_as_predicate(Statement::from_str(ctx.dialect().bool_literal(false)));
}

Statement in_list(const Statement& needle, const std::vector<Statement>& items) {
  auto out = Statement::from_str("((");
  out.append(needle);
  out.push_str(") IN (");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_str(", ");
    out.append(items[i]);
  }
  out.push_str("))");
  return out;
}

// A decimal column held as a scaled integer against constant members: each member rescaled
// exactly to the column's scale; a member without an exact form can equal no row.
SqlResult<Statement> scaled_in(LowerCtx& ctx, const Scope& scope, const ir::InExpr& in, std::vector<ir::Value> members) {
  auto scale = scaled_column_scale(ctx, scope, in.needle);
  // An integer needle is a mantissa of scale 0.
  if (!scale && scalar_kind(scope, in.needle) == ir::ScalarKind::int64) scale = 0;
  if (!scale) {
    return std::unexpected(
        SqlError::unsupported("this decimal expression on a database holding decimals as scaled integers"));
  }
  auto needle = render_value(ctx, scope, in.needle);
  if (!needle) return needle;
  std::vector<Statement> items;
  for (const auto& member : members) {
    if (member.is_null()) {
      items.push_back(Statement::from_str("NULL"));
      continue;
    }
    Int128 mantissa = 0;
    unsigned from = 0;
    if (const auto* i = member.get_if<std::int64_t>()) {
      mantissa = *i;
    } else if (const auto* d = member.get_if<ir::Decimal>()) {
      mantissa = d->negative ? -Int128(d->mantissa) : Int128(d->mantissa);
      from = d->scale;
    } else {
      return std::unexpected(SqlError::unsupported("in over " + member.text()));
    }
    bool exact = true;
    for (; from > *scale; --from) {
      if (mantissa % 10 != 0) exact = false;
      mantissa /= 10;
    }
    for (; exact && from < *scale; ++from) mantissa *= 10;
    if (!exact || mantissa > Int128(INT64_MAX) || mantissa < Int128(INT64_MIN)) continue;
    items.push_back(Statement::from_param(ir::Value::int64(std::int64_t(mantissa))));
  }
  if (items.empty()) {
    // ((n) <> (n)) is false for every row that holds a value.
    return render_infix(*needle, *needle, " <> ");
  }
  return in_list(*needle, items);
}

SqlResult<std::optional<ir::Value>> collection_value(const LowerCtx& ctx, ir::ExprId id) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) return std::optional<ir::Value>(literal->value);
  if (const auto* param = node.get_if<ir::ParamExpr>()) {
    auto value = bound_param_value(ctx, param->id);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<ir::Value>(std::move(*value));
  }
  return std::unexpected(SqlError::unsupported("in over a collection-valued expression"));
}

// An integer needle among decimal members: the members are rescaled to integers rather than
// written as decimal text, which an integer never equals.
bool integer_among_decimals(const Scope& scope, const ir::InExpr& in) {
  if (scalar_kind(scope, in.needle) != ir::ScalarKind::int64) return false;
  if (const auto* list = std::get_if<ir::InList>(&in.set)) {
    return std::any_of(list->items.begin(), list->items.end(),
                       [&](ir::ExprId item) { return scalar_kind(scope, item) == ir::ScalarKind::decimal; });
  }
  if (const auto* collection = std::get_if<ir::InCollection>(&in.set)) {
    const auto type = type_of(scope, collection->collection);
    return type && type->kind == ir::IrType::Kind::collection && !type->struct_element &&
           type->scalar.kind == ir::ScalarKind::decimal;
  }
  return false;
}

}  // namespace

SqlResult<Statement> render_in(LowerCtx& ctx, const Scope& scope, ir::ExprId, const ir::InExpr& in) {
  const bool scaled = ctx.caps().scaled_decimals && scalar_kind(scope, in.needle) != ir::ScalarKind::double_ &&
                      (scalar_kind(scope, in.needle) == ir::ScalarKind::decimal || integer_among_decimals(scope, in));
  std::vector<Statement> items;
  std::optional<std::vector<ir::Value>> constants;
  if (const auto* list = std::get_if<ir::InList>(&in.set)) {
    if (scaled) {
      constants.emplace();
      for (auto item : list->items) {
        auto value = constant_value(ctx, item);
        if (!value) return std::unexpected(std::move(value.error()));
        if (!*value) {
          return std::unexpected(
              SqlError::unsupported("this decimal expression on a database holding decimals as scaled integers"));
        }
        constants->push_back(std::move(**value));
      }
    } else {
      for (auto item : list->items) {
        auto rendered = render_value(ctx, scope, item);
        if (!rendered) return rendered;
        items.push_back(std::move(*rendered));
      }
    }
  } else if (const auto* collection = std::get_if<ir::InCollection>(&in.set)) {
    auto value = collection_value(ctx, collection->collection);
    if (!value) return std::unexpected(std::move(value.error()));
    if ((*value)->is_null()) return ctx.dialect().value_as_predicate(Statement::from_str("NULL"));
    const auto* elements = (*value)->get_if<ir::CollectionValue>();
    if (!elements) return std::unexpected(SqlError::internal("in over " + (*value)->text()));
    if (scaled) {
      constants = elements->items;
    } else {
      for (const auto& element : elements->items) {
        auto rendered = render_literal(ctx, element, ir::IrType::of(elements->element));
        if (!rendered) return rendered;
        items.push_back(std::move(*rendered));
      }
    }
  } else {
    if (scaled) {
      return std::unexpected(
          SqlError::unsupported("a decimal in a sub-query on a database holding decimals as scaled integers"));
    }
    auto needle = render_value(ctx, scope, in.needle);
    if (!needle) return needle;
    auto sub = render_correlated_subplan(ctx, scope, std::get<ir::SubPlan>(in.set), false);
    if (!sub) return sub;
    std::vector<Statement> one;
    one.push_back(std::move(*sub));
    return in_list(*needle, one);
  }
  if (constants) {
    if (constants->empty()) return false_value(ctx);
    if (!scaled_column_scale(ctx, scope, in.needle) && scalar_kind(scope, in.needle) != ir::ScalarKind::int64) {
      // A computed or constant decimal is exact text: the members are written as text, matched by value.
      auto needle = render_decimal_text(ctx, scope, in.needle);
      if (!needle) return needle;
      for (const auto& member : *constants) {
        if (!member.is_null() && !member.get_if<ir::Decimal>() && !member.get_if<std::int64_t>()) {
          return std::unexpected(SqlError::unsupported("a decimal in a collection of another type"));
        }
        items.push_back(decimal_text_param(member));
      }
      return in_list(*needle, items);
    }
    return scaled_in(ctx, scope, in, std::move(*constants));
  }
  if (items.empty()) return false_value(ctx);
  auto needle = render_value(ctx, scope, in.needle);
  if (!needle) return needle;
  if (in.collation) {
    const auto declared = declared_collation(ctx, scope, in.needle);
    Statement collated_needle = *needle;
    for (auto& item : items) {
      auto pair = collate_pair(ctx, *in.collation, {*needle, declared}, {item, std::nullopt});
      if (!pair) return std::unexpected(std::move(pair.error()));
      collated_needle = std::move(pair->first);
      item = std::move(pair->second);
    }
    needle = std::move(collated_needle);
  }
  return in_list(*needle, items);
}

namespace {

// Spells the class escapes of a pattern as ASCII classes; nothing when it cannot.
std::optional<std::string> ascii_regex_classes(std::string_view p) {
  auto body = [](char c) -> std::string_view {
    switch (c) {
      case 'd': case 'D': return "0-9";
      case 'w': case 'W': return "A-Za-z0-9_";
      default: return "\\t\\n\\x0B\\f\\r ";
    }
  };
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      const char e = p[i + 1];
      const bool lower_class = e == 'd' || e == 'w' || e == 's';
      const bool upper_class = e == 'D' || e == 'W' || e == 'S';
      if (!in_class && e == 'Q') {
        const auto end = p.find("\\E", i + 2);
        const auto stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      if (in_class) {
        if (upper_class) return std::nullopt;
        if (lower_class) {
          const bool range_end = i > 0 && p[i - 1] == '-' && i >= 2 && p[i - 2] != '\\' && p[i - 2] != '[' && p[i - 2] != '^';
          const bool range_start = i + 2 < p.size() && p[i + 2] == '-' && !(i + 3 < p.size() && p[i + 3] == ']');
          if (range_end || range_start) return std::nullopt;
          out += body(e);
          ++i;
          continue;
        }
      } else {
        if (e == 'b' || e == 'B') return std::nullopt;
        if (lower_class || upper_class) {
          out += upper_class ? "[^" : "[";
          out += body(e);
          out += ']';
          ++i;
          continue;
        }
      }
      out += c;
      out += e;
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      std::size_t open = 1;
      if (i + 1 < p.size() && p[i + 1] == '^') open = 2;
      if (i + open < p.size() && p[i + open] == ']') return std::nullopt;
      out.append(p.substr(i, open));
      i += open - 1;
      in_class = true;
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out += c;
  }
  return out;
}

}  // namespace

SqlResult<Statement> render_regex(LowerCtx& ctx, const Scope& scope, const ir::RegexExpr& regex) {
  static constexpr std::string_view flavours[] = {"EcmaScript", "Java", "Pcre"};
  if (regex.syntax != ir::RegexSyntax::pcre || !ctx.caps().regexp_operator) {
    return std::unexpected(SqlError::unsupported(
        fmt::format("regex {} in {}", flavours[std::size_t(regex.syntax)], ctx.dialect().display_name())));
  }
  if (regex.case_mode != ir::CaseMode::sensitive) {
    static constexpr std::string_view modes[] = {"Sensitive", "AsciiInsensitive", "Insensitive"};
    return std::unexpected(SqlError::unsupported(fmt::format("regex case mode {}", modes[std::size_t(regex.case_mode)])));
  }
  const auto& node = ctx.plan.exprs().node(regex.pattern);
  std::optional<ir::Value> pattern;
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) {
    pattern = literal->value;
  } else if (const auto* param = node.get_if<ir::ParamExpr>()) {
    auto value = bound_param_value(ctx, param->id);
    if (!value) return std::unexpected(std::move(value.error()));
    pattern = std::move(*value);
  } else {
    return std::unexpected(
        SqlError::unsupported("a regex with a computed pattern (its compile error could not be absorbed)"));
  }
  if (pattern->is_null()) return Statement::from_str("NULL");
  const auto* text = pattern->get_if<ir::StringValue>();
  if (!text) return std::unexpected(SqlError::internal("regex pattern " + pattern->text()));
  auto translated = ascii_regex_classes(text->text.view());
  if (!translated) return std::unexpected(SqlError::unsupported("a regex whose escapes MariaDB would match beyond ASCII"));
  auto subject = render_value(ctx, scope, regex.input);
  if (!subject) return subject;
  auto out = Statement::from_str("((");
  out.append(*subject);
  out.push_str(") COLLATE utf8mb4_bin REGEXP ");
  out.append(string_param(std::move(*translated)));
  out.push_str(")");
  return out;
}

SqlResult<Statement> render_correlated_subplan(LowerCtx& ctx, const Scope& scope, const ir::SubPlan& sub,
                                               bool existence) {
  Correlation correlation;
  for (const auto& key : sub.keys) {
    auto outer = value_column(scope.columns, key.outer.view());
    if (!outer) return std::unexpected(std::move(outer.error()));
    correlation.pairs.push_back({key.inner, std::move(outer->expr), key.collation});
  }
  auto select = lower_node(ctx, sub.plan, sub.keys.empty() ? nullptr : &correlation);
  if (!select) return std::unexpected(std::move(select.error()));
  if (!sub.keys.empty() && select->correlated_below && !ctx.caps().derived_correlation) {
    return std::unexpected(SqlError::unsupported(
        "a correlated sub-plan whose correlation sits inside a derived table (MariaDB)"));
  }
  select->count_column.reset();
  if (existence) {
    // What an existence test selects does not matter; its page and order stay in place.
    select->columns.clear();
    auto rendered = render_select(ctx, *select, true, true);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return std::move(rendered->sql);
  }
  if (!select->page) select->order.clear();
  auto rendered = render_select(ctx, *select, true, true);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (!select->page) return std::move(rendered->sql);
  // A paged sub-plan carries its order keys as further columns: read only its first.
  auto out = Statement::from_str("SELECT q.c1 FROM (");
  out.append(rendered->sql);
  out.push_str(")");
  out.push_str(ctx.dialect().alias_clause("q"));
  return out;
}

}  // namespace vorel::sql::detail
