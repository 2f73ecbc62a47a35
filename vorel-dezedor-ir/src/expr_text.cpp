#include <vorel/ir/ir_text.hpp>

#include <array>

#include <vorel/ir/expr_arena.hpp>

#include "text_tokens.hpp"

namespace vorel::ir {
namespace {

void write_name(TextSink& sink, std::string_view name) {
  if (text::is_identifier(name)) {
    sink.append(name);
    return;
  }
  sink.append('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '"') {
      sink.append(name.substr(start, i + 1 - start));
      sink.append('"');
      start = i + 1;
    }
  }
  sink.append(name.substr(start));
  sink.append('"');
}

class Printer {
 public:
  Printer(TextSink& sink, const ExprArena& arena) : sink_(sink), arena_(arena) {}

  void print(ExprId id) {
    std::visit([&](const auto& node) { print_node(node); }, arena_.node(id).storage());
  }

 private:
  void open(std::string_view head, const std::optional<Collation>& collation = std::nullopt) {
    sink_.append('(');
    sink_.append(head);
    if (collation) {
      sink_.append(' ');
      collation->fmt_text(sink_);
    }
  }
  void operands(std::span<const ExprId> ids) {
    for (const ExprId id : ids) {
      sink_.append(' ');
      print(id);
    }
  }
  void form(std::string_view head, std::span<const ExprId> ids, const std::optional<Collation>& collation = std::nullopt) {
    open(head, collation);
    operands(ids);
    sink_.append(')');
  }
  void sub_plan(const SubPlan& sub) {
    sink_.append(id_text(sub.plan));
    for (const KeyPair& key : sub.keys) {
      sink_.append(" (on ");
      write_name(sink_, key.outer.view());
      sink_.append(' ');
      write_name(sink_, key.inner.view());
      if (key.collation) {
        sink_.append(' ');
        key.collation->fmt_text(sink_);
      }
      sink_.append(')');
    }
  }

  void print_node(const LiteralExpr& node) { node.value.fmt_text(sink_); }
  void print_node(const FieldExpr& node) {
    const auto& path = node.field.path;
    if (node.field.var) {
      sink_.append('%');
      write_name(sink_, arena_.var(*node.field.var).name.view());
    } else if (path.empty()) {
      sink_.append("$it");
      return;
    } else {
      sink_.append('$');
      // A bare "$it" would read back as the current item, so that segment is quoted.
      if (path.front() == "it") {
        sink_.append("\"it\"");
      } else {
        write_name(sink_, path.front().view());
      }
    }
    for (std::size_t i = node.field.var ? 0 : 1; i < path.size(); ++i) {
      sink_.append('/');
      write_name(sink_, path[i].view());
    }
  }
  void print_node(const CompareExpr& node) { form(op_name(node.op), std::array{node.lhs, node.rhs}, node.collation); }
  void print_node(const AndExpr& node) { form("and", node.items); }
  void print_node(const OrExpr& node) { form("or", node.items); }
  void print_node(const NotExpr& node) { form("not", {&node.operand, 1}); }
  void print_node(const IsNullExpr& node) { form("isnull", {&node.operand, 1}); }
  void print_node(const IsTrueExpr& node) { form("istrue", {&node.operand, 1}); }
  void print_node(const NegExpr& node) { form("neg", {&node.operand, 1}); }
  void print_node(const ArithExpr& node) { form(op_name(node.op), std::array{node.lhs, node.rhs}); }
  void print_node(const InExpr& node) {
    open("in", node.collation);
    operands({&node.needle, 1});
    if (const auto* list = std::get_if<InList>(&node.set)) {
      sink_.append(' ');
      form("list", list->items);
    } else if (const auto* collection = std::get_if<InCollection>(&node.set)) {
      sink_.append(' ');
      form("collection", {&collection->collection, 1});
    } else {
      sink_.append(' ');
      sub_plan(std::get<SubPlan>(node.set));
    }
    sink_.append(')');
  }
  void print_node(const RegexExpr& node) {
    open("regex");
    sink_.append(' ');
    sink_.append(op_name(node.syntax));
    sink_.append(' ');
    sink_.append(op_name(node.case_mode));
    operands(std::array{node.input, node.pattern});
    sink_.append(')');
  }
  void print_node(const CallExpr& node) { form(function_name(node.func), node.args, node.collation); }
  void print_node(const CaseExpr& node) {
    open("case");
    for (const CaseArm& arm : node.arms) {
      sink_.append(' ');
      form("when", std::array{arm.when, arm.then});
    }
    sink_.append(')');
  }
  void print_node(const CastExpr& node) {
    open("cast");
    sink_.append(' ');
    if (node.int_width && node.to.kind == IrType::Kind::collection) {
      sink_.append("collection<");
      sink_.append(op_name(*node.int_width));
      sink_.append('>');
    } else if (node.int_width) {
      sink_.append(op_name(*node.int_width));
    } else {
      node.to.fmt_text(sink_);
    }
    operands({&node.input, 1});
    sink_.append(')');
  }
  void print_node(const IsOfExpr& node) {
    open("isof");
    sink_.append(' ');
    node.type.fmt_text(sink_);
    operands({&node.input, 1});
    sink_.append(')');
  }
  void print_node(const LikeExpr& node) { form("like", std::array{node.input, node.pattern}, node.collation); }
  void print_node(const LambdaExpr& node) {
    open(op_name(node.kind));
    operands({&node.collection, 1});
    if (node.predicate) {
      sink_.append(' ');
      write_name(sink_, arena_.var(node.predicate->var).name.view());
      operands({&node.predicate->body, 1});
    }
    sink_.append(')');
  }
  void print_node(const ExistsExpr& node) {
    open("exists");
    sink_.append(' ');
    sub_plan(node.sub_plan);
    sink_.append(')');
  }
  void print_node(const ScalarSubqueryExpr& node) {
    open("subquery");
    sink_.append(' ');
    sub_plan(node.sub_plan);
    sink_.append(')');
  }
  void print_node(const EnumLiteralExpr& node) {
    open("enummember");
    sink_.append(' ');
    sink_.append(node.type.view());
    for (const SharedText& member : node.members) {
      sink_.append(' ');
      write_name(sink_, member.view());
    }
    sink_.append(')');
  }
  void print_node(const ParamExpr& node) {
    open("param");
    sink_.append(' ');
    sink_.append(std::to_string(index(node.id)));
    sink_.append(' ');
    node.type.fmt_text(sink_);
    sink_.append(')');
  }
  void print_node(const DatabaseExpr& node) {
    open("db");
    sink_.append(' ');
    sink_.append(op_name(node.op));
    operands(node.args);
    sink_.append(')');
  }

  TextSink& sink_;
  const ExprArena& arena_;
};

}  // namespace

void Expr::to_text(TextSink& sink, const ExprArena& arena, ExprId id) { Printer(sink, arena).print(id); }

std::string Expr::text(const ExprArena& arena, ExprId id) {
  std::string out;
  StringSink sink(out);
  to_text(sink, arena, id);
  return out;
}

}  // namespace vorel::ir
