#include "explain/explain_forms.hpp"

#include <fmt/format.h>

#include <vorel/ir/ir_text.hpp>

namespace vorel::ir::explain_forms {
namespace {

// Entity tags are shown quoted so that a tag holding a comma or a quote stays readable.
void quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  out += '"';
}

void etags(std::string& out, const EtagSet& tags) {
  if (tags.any) {
    out += '*';
    return;
  }
  for (std::size_t i = 0; i < tags.tags.size(); ++i) {
    if (i > 0) out += ',';
    quoted(out, tags.tags[i].view());
  }
}

}  // namespace

void expr(std::string& out, const ExprArena& arena, ExprId id) {
  if (!arena.contains(id)) {
    out += fmt::format("<missing {}>", id_text(id));
    return;
  }
  StringSink sink(out);
  Expr::to_text(sink, arena, id);
}

void collation(std::string& out, const std::optional<Collation>& collation) {
  if (!collation) return;
  out += ' ';
  out += collation->text();
}

void named(std::string& out, const ExprArena& arena, std::span<const NamedExpr> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i].name.view();
    out += '=';
    expr(out, arena, items[i].expr);
  }
}

void columns(std::string& out, std::span<const ColumnDecl> columns) {
  out += '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns[i].name.view();
    out += ' ';
    out += columns[i].type.text();
  }
  out += ')';
}

void sort_keys(std::string& out, const ExprArena& arena, std::span<const SortKey> keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    expr(out, arena, keys[i].expr);
    out += keys[i].direction == SortDirection::asc ? " asc" : " desc";
    out += keys[i].nulls == NullsOrder::first ? " nulls-first" : " nulls-last";
    collation(out, keys[i].collation);
  }
}

void source(std::string& out, const SourceRef& source) {
  out += source.set.view();
  out += '@';
  out += source.database.view();
}

void measure_kind(std::string& out, const MeasureFn& func) {
  switch (func.kind) {
    case MeasureFn::Kind::count: out += "count"; return;
    case MeasureFn::Kind::sum: out += "sum"; return;
    case MeasureFn::Kind::avg: out += "avg"; return;
    case MeasureFn::Kind::min: out += "min"; return;
    case MeasureFn::Kind::max: out += "max"; return;
    case MeasureFn::Kind::concat:
      out += "concat[";
      out += Value::string(func.separator).text();
      out += ']';
      return;
    case MeasureFn::Kind::first: out += "first"; return;
  }
}

void returning(std::string& out, Returning mode) {
  switch (mode) {
    case Returning::full: out += "full"; return;
    case Returning::keys: out += "keys"; return;
    case Returning::nothing: out += "nothing"; return;
  }
}

void selector(std::string& out, const ExprArena& arena, const WriteSelector& selector) {
  if (const auto* where = std::get_if<WhereSelector>(&selector)) {
    out += "where ";
    expr(out, arena, where->condition);
    return;
  }
  const auto& keys = std::get<ByKeySelector>(selector).keys;
  out += "by key(";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys[i].name.view();
    out += '=';
    expr(out, arena, keys[i].expr);
    collation(out, keys[i].collation);
  }
  out += ')';
}

void precondition(std::string& out, const ExprArena& arena, const std::optional<Precondition>& precondition) {
  if (!precondition) return;
  if (const auto* condition = std::get_if<IfPrecondition>(&*precondition)) {
    out += " if ";
    expr(out, arena, condition->expr);
  } else if (const auto* match = std::get_if<IfMatch>(&*precondition)) {
    out += " if-match ";
    etags(out, match->tags);
  } else {
    out += " if-none-match ";
    etags(out, std::get<IfNoneMatch>(*precondition).tags);
  }
}

}  // namespace vorel::ir::explain_forms
