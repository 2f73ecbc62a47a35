#pragma once
// A compact s-expression of a parsed tree, so that test tables can state the expected IR.
#include <string>

#include <fmt/format.h>

#include <vorel/ir/expr_arena.hpp>

namespace vorel::odata_query::testing {

inline std::string expr_text(const ir::ExprArena& arena, ir::ExprId id) {
  const ir::ExprNode& node = arena.node(id);
  auto list = [&](std::string head, const std::vector<ir::ExprId>& items) {
    for (const auto item : items) head += " " + expr_text(arena, item);
    return "(" + head + ")";
  };
  auto collation = [](const std::optional<ir::Collation>& c) -> std::string {
    if (!c) return "";
    if (c->name.kind == ir::CollationName::Kind::unresolved) return "";
    if (c->name.kind == ir::CollationName::Kind::codepoint) return "{codepoint} ";
    return "{named} ";
  };
  switch (node.kind()) {
    case ir::ExprKind::literal: return node.get_if<ir::LiteralExpr>()->value.text();
    case ir::ExprKind::field: {
      const auto& field = node.get_if<ir::FieldExpr>()->field;
      std::string out = field.var ? std::string(arena.var(*field.var).name.view()) : "";
      for (const auto& member : field.path) out += (out.empty() ? "" : "/") + std::string(member.view());
      return out.empty() ? "$it" : out;
    }
    case ir::ExprKind::compare: {
      const auto& c = *node.get_if<ir::CompareExpr>();
      return fmt::format("({} {}{} {})", ir::op_name(c.op), collation(c.collation), expr_text(arena, c.lhs),
                         expr_text(arena, c.rhs));
    }
    case ir::ExprKind::and_: return list("and", node.get_if<ir::AndExpr>()->items);
    case ir::ExprKind::or_: return list("or", node.get_if<ir::OrExpr>()->items);
    case ir::ExprKind::not_: return list("not", {node.get_if<ir::NotExpr>()->operand});
    case ir::ExprKind::is_null: return list("isnull", {node.get_if<ir::IsNullExpr>()->operand});
    case ir::ExprKind::is_true: return list("istrue", {node.get_if<ir::IsTrueExpr>()->operand});
    case ir::ExprKind::neg: return list("neg", {node.get_if<ir::NegExpr>()->operand});
    case ir::ExprKind::arith: {
      const auto& a = *node.get_if<ir::ArithExpr>();
      return list(std::string(ir::op_name(a.op)), {a.lhs, a.rhs});
    }
    case ir::ExprKind::in: {
      const auto& in = *node.get_if<ir::InExpr>();
      const auto* items = std::get_if<ir::InList>(&in.set);
      std::string out = "(in " + expr_text(arena, in.needle) + " [";
      if (items) {
        for (std::size_t i = 0; i < items->items.size(); ++i) out += (i ? " " : "") + expr_text(arena, items->items[i]);
      }
      return out + "])";
    }
    case ir::ExprKind::regex: {
      const auto& r = *node.get_if<ir::RegexExpr>();
      return fmt::format("(regex {} {} {} {})", ir::op_name(r.syntax), ir::op_name(r.case_mode),
                         expr_text(arena, r.input), expr_text(arena, r.pattern));
    }
    case ir::ExprKind::call: {
      const auto& c = *node.get_if<ir::CallExpr>();
      return list(collation(c.collation) + std::string(ir::function_name(c.func)), c.args);
    }
    case ir::ExprKind::case_: {
      std::string out = "(case";
      for (const auto& arm : node.get_if<ir::CaseExpr>()->arms) {
        out += " [" + expr_text(arena, arm.when) + " " + expr_text(arena, arm.then) + "]";
      }
      return out + ")";
    }
    case ir::ExprKind::cast: {
      const auto& c = *node.get_if<ir::CastExpr>();
      return fmt::format("(cast {} {}{})", expr_text(arena, c.input), c.to.text(),
                         c.int_width ? " " + std::string(ir::op_name(*c.int_width)) : "");
    }
    case ir::ExprKind::is_of: {
      const auto& c = *node.get_if<ir::IsOfExpr>();
      return fmt::format("(isof {} {})", expr_text(arena, c.input), c.type.text());
    }
    case ir::ExprKind::like: {
      const auto& l = *node.get_if<ir::LikeExpr>();
      return fmt::format("(like {}{} {})", collation(l.collation), expr_text(arena, l.input), expr_text(arena, l.pattern));
    }
    case ir::ExprKind::lambda: {
      const auto& l = *node.get_if<ir::LambdaExpr>();
      std::string out = fmt::format("({} {}", ir::op_name(l.kind), expr_text(arena, l.collection));
      if (l.predicate) out += fmt::format(" {}: {}", arena.var(l.predicate->var).name.view(), expr_text(arena, l.predicate->body));
      return out + ")";
    }
    case ir::ExprKind::enum_literal: {
      const auto& e = *node.get_if<ir::EnumLiteralExpr>();
      std::string out = "(enum " + std::string(e.type.view());
      for (const auto& m : e.members) out += " " + std::string(m.view());
      return out + ")";
    }
    default: return "?";
  }
}

}  // namespace vorel::odata_query::testing
