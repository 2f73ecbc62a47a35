// LIKE matching, pattern escaping and the string functions.
#include <fmt/format.h>

#include "expr/collate.hpp"
#include "expr/renderer.hpp"

namespace vorel::sql {

std::string escape_like_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace detail {
namespace {

std::string collation_debug(const ir::Collation& c) {
  std::string name;
  switch (c.name.kind) {
    case ir::CollationName::Kind::codepoint: name = "Codepoint"; break;
    case ir::CollationName::Kind::unresolved: name = "Unresolved"; break;
    case ir::CollationName::Kind::named: name = fmt::format("Named(\"{}\")", c.name.name.view()); break;
  }
  static constexpr std::string_view modes[] = {"Sensitive", "AsciiInsensitive", "Insensitive"};
  return fmt::format("Collation {{ name: {}, case: {} }}", name, modes[std::size_t(c.case_mode)]);
}

Statement call1(std::string_view fn, const Statement& x) {
  auto out = Statement::from_str(fn);
  out.push_str("(");
  out.append(x);
  out.push_str(")");
  return out;
}

}  // namespace

SqlResult<Statement> render_like(const LowerCtx& ctx, const Statement& subject, const std::optional<std::string>& declared,
                                 const Statement& pattern, const ir::Collation& collation) {
  const auto& caps = ctx.caps();
  auto out = Statement::from_str("(");
  if (collation.case_mode == ir::CaseMode::insensitive) {
    if (caps.ci_match == CiMatch::none || collation.name.kind != ir::CollationName::Kind::named) {
      return std::unexpected(SqlError::unsupported(fmt::format("a case-insensitive match under {} in {}",
                                                               collation_debug(collation), ctx.dialect().display_name())));
    }
    const std::string name(collation.name.name.view());
    if (!ctx.target.collations.contains(name)) {
      return std::unexpected(SqlError::unsupported(fmt::format("collation {} on {}", name, ctx.dialect().display_name())));
    }
    std::string lower = name;
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (caps.ci_match == CiMatch::ilike) {
      out.append(subject);
      out.push_str(" ILIKE ");
      out.append(pattern);
    } else if (caps.ci_match == CiMatch::lower_unless_ci && !lower.ends_with("_ci")) {
      out.append(call1("LOWER", subject));
      out.push_str(" LIKE ");
      out.append(call1("LOWER", pattern));
    } else {
      out.append(subject);
      out.push_str(" LIKE ");
      out.append(pattern);
    }
  } else {
    auto pair = collate_pair(ctx, collation, {subject, declared}, {pattern, std::nullopt});
    if (!pair) return std::unexpected(std::move(pair.error()));
    out.append(pair->first);
    out.push_str(" LIKE ");
    out.append(pair->second);
  }
  if (caps.like_escape_clause) out.push_str(" ESCAPE '\\'");
  out.push_str(")");
  return out;
}

std::string even_trailing_backslashes(const LowerCtx& ctx, std::string text) {
  if (!ctx.caps().escape_trailing_backslash) return text;
  std::size_t run = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '\\'; ++it) ++run;
  if (run % 2 == 1) text += '\\';
  return text;
}

Statement even_trailing_backslashes_sql(const LowerCtx& ctx, const Statement& p) {
  if (!ctx.caps().escape_trailing_backslash) return p;
  const auto length = ctx.dialect().length_function();
  auto out = Statement::from_str("(CASE WHEN (");
  out.push_str(length);
  out.push_str("(");
  out.append(p);
  out.push_str(") - ");
  out.push_str(length);
  out.push_str("(rtrim(");
  out.append(p);
  out.push_str(", ");
  out.append(string_param("\\"));
  out.push_str("))) % 2 = 1 THEN (");
  out.append(p);
  out.push_str(") || ");
  out.append(string_param("\\"));
  out.push_str(" ELSE ");
  out.append(p);
  out.push_str(" END)");
  return out;
}

Statement escape_like_sql(const Statement& text) {
  auto replace = [](const Statement& inner, std::string find, std::string with) {
    auto out = Statement::from_str("REPLACE(");
    out.append(inner);
    out.push_str(", ");
    out.append(string_param(std::move(find)));
    out.push_str(", ");
    out.append(string_param(std::move(with)));
    out.push_str(")");
    return out;
  };
  return replace(replace(replace(text, "\\", "\\\\"), "%", "\\%"), "_", "\\_");
}

Statement concat_strings(const LowerCtx& ctx, const std::vector<Statement>& operands) {
  auto join = [&](std::string_view open, std::string_view separator) {
    auto out = Statement::from_str(open);
    for (std::size_t i = 0; i < operands.size(); ++i) {
      if (i) out.push_str(separator);
      out.append(operands[i]);
    }
    out.push_str(")");
    return out;
  };
  if (ctx.caps().concat_function) return join("CONCAT(", ", ");
  const bool all_null = std::all_of(operands.begin(), operands.end(), [](const Statement& s) {
    const auto* text = s.single_text();
    return text && *text == "NULL";
  });
  if (all_null) return Statement::from_string(ctx.dialect().typed_null(ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string))));
  return join("(", " || ");
}

namespace {

Statement clamp_to_length(const LowerCtx& ctx, const Statement& position, const Statement& s) {
  auto out = Statement::from_str(ctx.dialect().least_function());
  out.push_str("(");
  out.append(position);
  out.push_str(", ");
  out.push_str(ctx.dialect().length_function());
  out.push_str("(");
  out.append(s);
  out.push_str("))");
  if (ctx.caps().least_needs_cast) return render_cast(out, "integer");
  return out;
}

Statement render_substring(const LowerCtx& ctx, const std::vector<Statement>& args) {
  const auto string_null = ctx.dialect().typed_null(ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)));
  auto out = Statement::from_str("(CASE WHEN (");
  out.append(args[1]);
  out.push_str(") IS NULL");
  if (args.size() > 2) {
    out.push_str(" OR (");
    out.append(args[2]);
    out.push_str(") IS NULL");
  }
  out.push_str(" THEN ");
  out.push_str(string_null);
  out.push_str(" ELSE substr(");
  out.append(args[0]);
  out.push_str(", ");
  out.append(clamp_to_length(ctx, args[1], args[0]));
  out.push_str(" + 1");
  if (args.size() > 2) {
    out.push_str(", ");
    out.append(clamp_to_length(ctx, args[2], args[0]));
  }
  out.push_str(") END)");
  return out;
}

bool is_null_typed(const Scope& scope, ir::ExprId id) {
  auto type = type_of(scope, id);
  return type && type->kind == ir::IrType::Kind::null;
}

}  // namespace

SqlResult<Statement> render_call(LowerCtx& ctx, const Scope& scope, ir::ExprId id, const ir::CallExpr& call) {
  using F = ir::Function;
  const auto& d = ctx.dialect();
  const auto fn = call.func;
  const auto name = ir::function_name(fn);
  if (fn == F::ceiling || fn == F::floor || fn == F::round) {
    if (call.args.empty()) return std::unexpected(SqlError::internal(fmt::format("{} without an argument", name)));
    auto a = render_value(ctx, scope, call.args[0]);
    if (!a) return a;
    const auto kind = scalar_kind(scope, call.args[0]);
    Statement x = kind == ir::ScalarKind::int64 ? render_cast(*a, d.cast_type_name(CastTarget::decimal)) : std::move(*a);
    if (fn == F::round && kind == ir::ScalarKind::double_ && &d == &postgres_dialect()) {
      // PostgreSQL rounds a double's halves to even (0.5 -> 0); halves go away from zero here as
      // everywhere else. x - TRUNC(x) is exact, so only true halves take the first branch.
      auto out = Statement::from_str("CASE WHEN ABS(");
      out.append(x);
      out.push_str(" - TRUNC(");
      out.append(x);
      out.push_str(")) = 0.5 THEN TRUNC(");
      out.append(x);
      out.push_str(") + SIGN(");
      out.append(x);
      out.push_str(") ELSE ROUND(");
      out.append(x);
      out.push_str(") END");
      return out;
    }
    return call1(fn == F::ceiling ? "CEILING" : fn == F::floor ? "FLOOR" : "ROUND", x);
  }
  // Calls over anything but text are left to the executor that runs this statement.
  auto passes = [&](ir::ExprId arg) {
    auto type = type_of(scope, arg);
    return !type || type->kind == ir::IrType::Kind::null ||
           (type->kind == ir::IrType::Kind::scalar && type->scalar.kind == ir::ScalarKind::string);
  };
  const bool date_part = fn == F::year || fn == F::month || fn == F::day || fn == F::hour || fn == F::minute ||
                         fn == F::second;
  if (!date_part) {
    const std::size_t tested = fn == F::substring ? std::min<std::size_t>(1, call.args.size()) : call.args.size();
    for (std::size_t i = 0; i < tested; ++i) {
      if (!passes(call.args[i])) return constant_call(ctx, scope, id);
    }
  }
  const bool matching = fn == F::contains || fn == F::startswith || fn == F::endswith;
  if ((matching || fn == F::indexof) && !call.collation) {
    return std::unexpected(SqlError::unsupported(fmt::format("{} without a collation to match under", name)));
  }
  std::vector<Statement> args;
  for (auto arg : call.args) {
    auto v = render_value(ctx, scope, arg);
    if (!v) return v;
    args.push_back(std::move(*v));
  }
  auto need = [&](std::size_t n) -> std::optional<SqlError> {
    if (args.size() < n) return SqlError::internal(fmt::format("{} with {} arguments", name, args.size()));
    return std::nullopt;
  };
  const auto int_type = d.cast_type_name(CastTarget::int64);
  switch (fn) {
    case F::concat: return concat_strings(ctx, args);
    case F::contains: case F::startswith: case F::endswith: {
      if (auto e = need(2)) return std::unexpected(*e);
      Statement pattern;
      auto constant = constant_value(ctx, call.args[1]);
      if (!constant) return std::unexpected(std::move(constant.error()));
      if (*constant && (*constant)->kind() == ir::ValueKind::string) {
        const auto escaped = escape_like_text((*constant)->get_if<ir::StringValue>()->text.view());
        pattern = string_param(fn == F::contains ? "%" + escaped + "%" : fn == F::startswith ? escaped + "%" : "%" + escaped);
      } else {
        std::vector<Statement> parts;
        if (fn != F::startswith) parts.push_back(string_param("%"));
        parts.push_back(escape_like_sql(args[1]));
        if (fn != F::endswith) parts.push_back(string_param("%"));
        pattern = concat_strings(ctx, parts);
      }
      return render_like(ctx, args[0], declared_collation(ctx, scope, call.args[0]), pattern, *call.collation);
    }
    case F::indexof: {
      if (auto e = need(2)) return std::unexpected(*e);
      auto pair = collate_pair(ctx, *call.collation, {args[0], declared_collation(ctx, scope, call.args[0])},
                               {args[1], std::nullopt});
      if (!pair) return std::unexpected(std::move(pair.error()));
      Statement p;
      if (ctx.caps().locate_for_indexof) {
        p = Statement::from_str("LOCATE(");
        p.append(pair->second);
        p.push_str(", ");
        p.append(pair->first);
      } else {
        p = Statement::from_str("strpos(");
        p.append(pair->first);
        p.push_str(", ");
        p.append(pair->second);
      }
      p.push_str(")");
      auto out = Statement::from_str("(");
      out.append(render_cast(p, int_type));
      out.push_str(" - 1)");
      return out;
    }
    case F::length:
      if (auto e = need(1)) return std::unexpected(*e);
      return render_cast(call1(d.length_function(), args[0]), int_type);
    case F::substring:
      if (auto e = need(2)) return std::unexpected(*e);
      return render_substring(ctx, args);
    case F::tolower: case F::toupper:
      if (auto e = need(1)) return std::unexpected(*e);
      if (is_null_typed(scope, call.args[0])) {
        return Statement::from_string(d.typed_null(ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string))));
      }
      return call1(fn == F::tolower ? "LOWER" : "UPPER", args[0]);
    case F::trim:
      if (auto e = need(1)) return std::unexpected(*e);
      return call1("TRIM", args[0]);
    case F::year: case F::month: case F::day: {
      if (auto e = need(1)) return std::unexpected(*e);
      const Statement source = is_null_typed(scope, call.args[0])
                                   ? Statement::from_string(d.typed_null(ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::date))))
                                   : args[0];
      if (&d == &sqlite_dialect()) {
        // SQLite has no EXTRACT; its dates and instants are ISO texts that strftime reads.
        auto out = Statement::from_str("strftime('");
        out.push_str(fn == F::year ? "%Y" : fn == F::month ? "%m" : "%d");
        out.push_str("', ");
        out.append(source);
        out.push_str(")");
        return render_cast(out, int_type);
      }
      auto out = Statement::from_str("EXTRACT(");
      out.push_str(fn == F::year ? "YEAR" : fn == F::month ? "MONTH" : "DAY");
      out.push_str(" FROM ");
      out.append(source);
      out.push_str(")");
      return render_cast(out, int_type);
    }
    default: break;
  }
  return std::unexpected(SqlError::unsupported(fmt::format("the function {}", name)));
}

}  // namespace detail
}  // namespace vorel::sql
