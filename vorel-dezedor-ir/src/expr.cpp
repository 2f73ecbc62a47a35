#include <vorel/ir/expr.hpp>

#include <array>
#include <utility>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::ir {
namespace {

constexpr std::array<std::string_view, 11> db_op_names = {
    "add", "sub", "mul", "div", "round", "totext", "tointeger", "todouble", "todate", "todatetime", "totime"};

}  // namespace

std::string id_text(ExprId id) { return fmt::format("e{}", index(id)); }
std::string id_text(VarId id) { return fmt::format("v{}", index(id)); }
std::string id_text(ParamId id) { return fmt::format("param#{}", index(id)); }
std::string id_text(PlanId id) { return fmt::format("plan#{}", index(id)); }

std::string PlanRef::text() const {
  return kind == Kind::node ? id_text(plan_id()) : fmt::format("expression {}", id_text(expr_id()));
}

CompareOp swapped_operands(CompareOp op) noexcept {
  switch (op) {
    case CompareOp::lt: return CompareOp::gt;
    case CompareOp::le: return CompareOp::ge;
    case CompareOp::gt: return CompareOp::lt;
    case CompareOp::ge: return CompareOp::le;
    default: return op;
  }
}

std::string_view op_name(CompareOp op) noexcept {
  static constexpr std::string_view names[] = {"eq", "ne", "lt", "le", "gt", "ge", "notdistinct", "distinct"};
  return names[std::size_t(op)];
}
std::string_view op_name(ArithOp op) noexcept {
  static constexpr std::string_view names[] = {"add", "sub", "mul", "div", "divby", "mod"};
  return names[std::size_t(op)];
}
std::string_view op_name(CaseMode mode) noexcept {
  static constexpr std::string_view names[] = {"cs", "ascii-ci", "ci"};
  return names[std::size_t(mode)];
}
std::string_view op_name(RegexSyntax syntax) noexcept {
  static constexpr std::string_view names[] = {"ecmascript", "java", "pcre"};
  return names[std::size_t(syntax)];
}
std::string_view op_name(LambdaKind kind) noexcept {
  static constexpr std::string_view names[] = {"any", "all", "count"};
  return names[std::size_t(kind)];
}
std::string_view op_name(IntWidth width) noexcept {
  static constexpr std::string_view names[] = {"byte", "sbyte", "int16", "int32"};
  return names[std::size_t(width)];
}
std::string_view op_name(DbOp op) noexcept { return db_op_names[std::size_t(op)]; }

std::optional<DbOp> db_op_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < db_op_names.size(); ++i) {
    if (db_op_names[i] == name) return DbOp(i);
  }
  return std::nullopt;
}

void Collation::fmt_text(TextSink& sink) const {
  sink.append('{');
  switch (name.kind) {
    case CollationName::Kind::codepoint: sink.append("codepoint"); break;
    case CollationName::Kind::unresolved: sink.append("unresolved"); break;
    case CollationName::Kind::named: {
      sink.append('"');
      const std::string_view text = name.name.view();
      std::size_t start = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
          sink.append(text.substr(start, i + 1 - start));
          sink.append('"');
          start = i + 1;
        }
      }
      sink.append(text.substr(start));
      sink.append('"');
      break;
    }
  }
  if (case_mode == CaseMode::ascii_insensitive) sink.append(" ascii-ci");
  if (case_mode == CaseMode::insensitive) sink.append(" ci");
  sink.append('}');
}

std::string Collation::text() const {
  std::string out;
  StringSink sink(out);
  fmt_text(sink);
  return out;
}

FoldedText fold_case(CaseMode mode, std::string_view text) {
  switch (mode) {
    case CaseMode::sensitive: return FoldedText(text);
    case CaseMode::ascii_insensitive: {
      bool has_capital = false;
      for (const char c : text) has_capital = has_capital || (c >= 'A' && c <= 'Z');
      if (!has_capital) return FoldedText(text);
      std::string lowered(text);
      for (char& c : lowered) c = platform::ascii_lower(c);
      return FoldedText(text, std::move(lowered));
    }
    case CaseMode::insensitive: {
      std::string lowered;
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())))
          .toLower(icu::Locale::getRoot())
          .toUTF8String(lowered);
      if (lowered == text) return FoldedText(text);
      return FoldedText(text, std::move(lowered));
    }
  }
  return FoldedText(text);
}

std::vector<ExprId> ExprNode::children() const {
  std::vector<ExprId> ids;
  ids.reserve(child_count());
  for_each_child(*this, [&](ExprId id) { ids.push_back(id); });
  return ids;
}

std::size_t ExprNode::child_count() const noexcept {
  std::size_t count = 0;
  for_each_child(*this, [&](ExprId) { ++count; });
  return count;
}

std::optional<ExprNode> ExprNode::with_children(std::span<const ExprId> ids) const {
  if (ids.size() != child_count()) return std::nullopt;
  ExprNode copy = *this;
  std::size_t next = 0;
  for_each_child(copy, [&](ExprId& id) { id = ids[next++]; });
  return copy;
}

const SubPlan* ExprNode::sub_plan() const noexcept {
  if (const auto* exists = get_if<ExistsExpr>()) return &exists->sub_plan;
  if (const auto* subquery = get_if<ScalarSubqueryExpr>()) return &subquery->sub_plan;
  if (const auto* in = get_if<InExpr>()) return std::get_if<SubPlan>(&in->set);
  return nullptr;
}

SubPlan* ExprNode::sub_plan() noexcept {
  return const_cast<SubPlan*>(std::as_const(*this).sub_plan());
}

}  // namespace vorel::ir
