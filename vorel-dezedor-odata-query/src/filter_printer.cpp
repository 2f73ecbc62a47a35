// IR filters back to $filter text: the inverse of the parser's operator mapping.
#include <fmt/format.h>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/print.hpp>

namespace vorel::odata_query {
namespace {

using Printed = std::expected<void, std::string>;

[[nodiscard]] Printed refuse(std::string_view reason) { return std::unexpected(std::string(reason)); }

bool explicit_collation(const std::optional<ir::Collation>& collation) {
  return collation && collation->name.kind != ir::CollationName::Kind::unresolved;
}

struct Printer {
  const ir::ExprArena& arena;
  std::optional<ir::VarId> count_variable;
  std::string out;

  void open(unsigned outer, unsigned own) {
    if (outer > own) out.push_back('(');
  }
  void close(unsigned outer, unsigned own) {
    if (outer > own) out.push_back(')');
  }

  Printed binary(ir::ExprId lhs, std::string_view op, ir::ExprId rhs, unsigned outer, unsigned own) {
    open(outer, own);
    if (auto left = print(lhs, own); !left) return left;
    out += op;
    if (auto right = print(rhs, own + 1); !right) return right;
    close(outer, own);
    return {};
  }

  void field(const ir::FieldRef& ref) {
    auto members = [&] {
      for (std::size_t i = 0; i < ref.path.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += ref.path[i].view();
      }
    };
    if (ref.var && count_variable && *ref.var == *count_variable) {
      if (ref.path.empty()) out += "$this";
      else members();
    } else if (ref.var) {
      out += arena.var(*ref.var).name.view();
      if (!ref.path.empty()) out.push_back('/');
      members();
    } else if (count_variable || ref.path.empty()) {
      out += "$it";
      if (!ref.path.empty()) out.push_back('/');
      members();
    } else {
      members();
    }
  }

  [[nodiscard]] Printed is_true(const ir::IsTrueExpr& node, unsigned outer) {
    const ir::ExprNode& operand = arena.node(node.operand);
    if (const auto* compare = operand.get_if<ir::CompareExpr>(); compare && !explicit_collation(compare->collation)) {
      switch (compare->op) {
        case ir::CompareOp::lt: return binary(compare->lhs, " lt ", compare->rhs, outer, 4);
        case ir::CompareOp::le: return binary(compare->lhs, " le ", compare->rhs, outer, 4);
        case ir::CompareOp::gt: return binary(compare->lhs, " gt ", compare->rhs, outer, 4);
        case ir::CompareOp::ge: return binary(compare->lhs, " ge ", compare->rhs, outer, 4);
        default: return refuse("istrue over equality");
      }
    }
    if (const auto* in = operand.get_if<ir::InExpr>(); in && !explicit_collation(in->collation)) {
      open(outer, 9);
      if (auto needle = print(in->needle, 9); !needle) return needle;
      out += " in ";
      if (const auto* list = std::get_if<ir::InList>(&in->set)) {
        out.push_back('(');
        for (std::size_t i = 0; i < list->items.size(); ++i) {
          if (i > 0) out += ", ";
          const auto* literal = arena.node(list->items[i]).get_if<ir::LiteralExpr>();
          if (!literal) return refuse("a non-literal in an `in` list");
          if (auto printed = print_literal(literal->value, out); !printed) return printed;
        }
        out.push_back(')');
      } else if (const auto* collection = std::get_if<ir::InCollection>(&in->set)) {
        if (auto printed = print(collection->collection, 9); !printed) return printed;
      } else {
        return refuse("an `in` over a sub-plan");
      }
      close(outer, 9);
      return {};
    }
    return refuse("istrue over something other than an ordering comparison or `in`");
  }

  [[nodiscard]] Printed lambda(const ir::LambdaExpr& node, unsigned outer) {
    if (node.kind == ir::LambdaKind::any && node.predicate && arena.var(node.predicate->var).name == "$in") {
      const auto* compare = arena.node(node.predicate->body).get_if<ir::CompareExpr>();
      const auto* element = compare ? arena.node(compare->rhs).get_if<ir::FieldExpr>() : nullptr;
      if (compare && compare->op == ir::CompareOp::not_distinct && element && element->field.var == node.predicate->var &&
          element->field.path.empty()) {
        open(outer, 9);
        if (auto needle = print(compare->lhs, 9); !needle) return needle;
        out += " in ";
        if (auto collection = print(node.collection, 9); !collection) return collection;
        close(outer, 9);
        return {};
      }
    }
    const auto* collection = arena.node(node.collection).get_if<ir::FieldExpr>();
    if (!collection) return refuse("a lambda over something other than a path");
    if (!collection->field.var && collection->field.path.empty()) return refuse("a lambda over $it");
    field(collection->field);
    out.push_back('/');
    const auto saved = count_variable;
    if (node.kind == ir::LambdaKind::count) {
      if (!node.predicate) {
        out += "$count";
        return {};
      }
      out += "$count($filter=";
      count_variable = node.predicate->var;
    } else {
      out += node.kind == ir::LambdaKind::any ? "any(" : "all(";
      if (!node.predicate) {
        out.push_back(')');
        return {};
      }
      out += arena.var(node.predicate->var).name.view();
      out += ": ";
      count_variable.reset();
    }
    auto body = print(node.predicate->body, 0);
    count_variable = saved;
    if (!body) return body;
    out.push_back(')');
    return {};
  }

  Printed list(const std::vector<ir::ExprId>& items, std::string_view separator, unsigned outer, unsigned own) {
    if (items.size() < 2) return refuse("an and/or with fewer than two operands");
    open(outer, own);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += separator;
      if (auto item = print(items[i], own + 1); !item) return item;
    }
    close(outer, own);
    return {};
  }

  [[nodiscard]] Printed call(const ir::CallExpr& node, unsigned outer) {
    if (explicit_collation(node.collation)) return refuse("a collation");
    if (node.func == ir::Function::has) {
      if (node.args.size() != 2) return refuse("has with the wrong arity");
      open(outer, 9);
      if (auto left = print(node.args[0], 9); !left) return left;
      out += " has ";
      const ir::ExprNode& right = arena.node(node.args[1]);
      const auto* literal = right.get_if<ir::LiteralExpr>();
      if (right.get_if<ir::EnumLiteralExpr>() || (literal && literal->value.kind() == ir::ValueKind::enum_)) {
        if (auto printed = print(node.args[1], 9); !printed) return printed;
      } else {
        return refuse("has with a right side that is not an enum literal");
      }
      close(outer, 9);
      return {};
    }
    out += ir::function_name(node.func);
    out.push_back('(');
    for (std::size_t i = 0; i < node.args.size(); ++i) {
      if (i > 0) out += ", ";
      if (auto arg = print(node.args[i], 0); !arg) return arg;
    }
    out.push_back(')');
    return {};
  }

  [[nodiscard]] Printed print(ir::ExprId id, unsigned outer) {
    const ir::ExprNode& node = arena.node(id);
    switch (node.kind()) {
      case ir::ExprKind::literal: return print_literal(node.get_if<ir::LiteralExpr>()->value, out);
      case ir::ExprKind::field: field(node.get_if<ir::FieldExpr>()->field); return {};
      case ir::ExprKind::compare: {
        const auto& compare = *node.get_if<ir::CompareExpr>();
        if (explicit_collation(compare.collation)) return refuse("a collation");
        if (compare.op == ir::CompareOp::not_distinct) return binary(compare.lhs, " eq ", compare.rhs, outer, 3);
        if (compare.op == ir::CompareOp::distinct) return binary(compare.lhs, " ne ", compare.rhs, outer, 3);
        return refuse("a bare ordering comparison (the parser wraps it in istrue)");
      }
      case ir::ExprKind::and_: return list(node.get_if<ir::AndExpr>()->items, " and ", outer, 2);
      case ir::ExprKind::or_: return list(node.get_if<ir::OrExpr>()->items, " or ", outer, 1);
      case ir::ExprKind::not_: {
        const ir::ExprId operand = node.get_if<ir::NotExpr>()->operand;
        if (const auto* is_null = arena.node(operand).get_if<ir::IsNullExpr>()) {
          open(outer, 3);
          if (auto inner = print(is_null->operand, 4); !inner) return inner;
          out += " ne null";
          close(outer, 3);
          return {};
        }
        open(outer, 7);
        out += "not ";
        if (auto inner = print(operand, 7); !inner) return inner;
        close(outer, 7);
        return {};
      }
      case ir::ExprKind::is_null: {
        open(outer, 3);
        if (auto inner = print(node.get_if<ir::IsNullExpr>()->operand, 4); !inner) return inner;
        out += " eq null";
        close(outer, 3);
        return {};
      }
      case ir::ExprKind::is_true: return is_true(*node.get_if<ir::IsTrueExpr>(), outer);
      case ir::ExprKind::neg: {
        open(outer, 7);
        out += "-(";
        if (auto inner = print(node.get_if<ir::NegExpr>()->operand, 0); !inner) return inner;
        out.push_back(')');
        close(outer, 7);
        return {};
      }
      case ir::ExprKind::arith: {
        const auto& arith = *node.get_if<ir::ArithExpr>();
        const unsigned own = arith.op == ir::ArithOp::add || arith.op == ir::ArithOp::sub ? 5 : 6;
        return binary(arith.lhs, fmt::format(" {} ", ir::op_name(arith.op)), arith.rhs, outer, own);
      }
      case ir::ExprKind::in: return refuse("`in` outside istrue");
      case ir::ExprKind::regex: {
        const auto& regex = *node.get_if<ir::RegexExpr>();
        if (regex.syntax != ir::RegexSyntax::ecma_script || regex.case_mode != ir::CaseMode::sensitive) {
          return refuse("a regex other than matchesPattern");
        }
        out += "matchesPattern(";
        if (auto input = print(regex.input, 0); !input) return input;
        out += ", ";
        if (auto pattern = print(regex.pattern, 0); !pattern) return pattern;
        out.push_back(')');
        return {};
      }
      case ir::ExprKind::call: return call(*node.get_if<ir::CallExpr>(), outer);
      case ir::ExprKind::case_: {
        out += "case(";
        const auto& arms = node.get_if<ir::CaseExpr>()->arms;
        for (std::size_t i = 0; i < arms.size(); ++i) {
          if (i > 0) out += ", ";
          if (auto when = print(arms[i].when, 0); !when) return when;
          out += " : ";
          if (auto then = print(arms[i].then, 0); !then) return then;
        }
        out.push_back(')');
        return {};
      }
      case ir::ExprKind::cast: {
        const auto& cast = *node.get_if<ir::CastExpr>();
        out += "cast(";
        if (auto input = print(cast.input, 0); !input) return input;
        out += ", ";
        if (auto type = print_edm_type(cast.to, cast.int_width, out); !type) return type;
        out.push_back(')');
        return {};
      }
      case ir::ExprKind::is_of: {
        const auto& is_of = *node.get_if<ir::IsOfExpr>();
        out += "isof(";
        if (auto input = print(is_of.input, 0); !input) return input;
        out += ", ";
        if (auto type = print_edm_type(is_of.type, std::nullopt, out); !type) return type;
        out.push_back(')');
        return {};
      }
      case ir::ExprKind::like: return refuse("like");
      case ir::ExprKind::lambda: return lambda(*node.get_if<ir::LambdaExpr>(), outer);
      case ir::ExprKind::exists: return refuse("exists");
      case ir::ExprKind::enum_literal: {
        const auto& literal = *node.get_if<ir::EnumLiteralExpr>();
        out += literal.type.view();
        out.push_back('\'');
        for (std::size_t i = 0; i < literal.members.size(); ++i) {
          if (i > 0) out.push_back(',');
          out += literal.members[i].view();
        }
        out.push_back('\'');
        return {};
      }
      case ir::ExprKind::scalar_subquery: return refuse("a scalar subquery");
      case ir::ExprKind::param: return refuse("a parameter");
      case ir::ExprKind::database: return refuse("an operation with database semantics");
    }
    return refuse("an unknown expression");
  }
};

[[nodiscard]] std::expected<void, std::string> print_scalar_type(const ir::ScalarType& type, std::optional<ir::IntWidth> width,
                                                   std::string& out) {
  switch (type.kind) {
    case ir::ScalarKind::boolean: out += "Edm.Boolean"; return {};
    case ir::ScalarKind::int64:
      if (!width) out += "Edm.Int64";
      else if (*width == ir::IntWidth::byte) out += "Edm.Byte";
      else if (*width == ir::IntWidth::sbyte) out += "Edm.SByte";
      else if (*width == ir::IntWidth::int16) out += "Edm.Int16";
      else out += "Edm.Int32";
      return {};
    case ir::ScalarKind::uint128: return refuse("the uint128 type");
    case ir::ScalarKind::decimal: out += "Edm.Decimal"; return {};
    case ir::ScalarKind::double_: out += "Edm.Double"; return {};
    case ir::ScalarKind::string: out += "Edm.String"; return {};
    case ir::ScalarKind::date: out += "Edm.Date"; return {};
    case ir::ScalarKind::time_of_day: out += "Edm.TimeOfDay"; return {};
    case ir::ScalarKind::date_time_offset: out += "Edm.DateTimeOffset"; return {};
    case ir::ScalarKind::duration: out += "Edm.Duration"; return {};
    case ir::ScalarKind::guid: out += "Edm.Guid"; return {};
    case ir::ScalarKind::binary: out += "Edm.Binary"; return {};
    case ir::ScalarKind::json: return refuse("the json type");
    case ir::ScalarKind::enum_: out += type.enum_name.view(); return {};
  }
  return refuse("the json type");
}

}  // namespace

std::expected<void, std::string> print_edm_type(const ir::IrType& type, std::optional<ir::IntWidth> width,
                                                std::string& out) {
  switch (type.kind) {
    case ir::IrType::Kind::null: return refuse("the null type");
    case ir::IrType::Kind::scalar: return print_scalar_type(type.scalar, width, out);
    case ir::IrType::Kind::structured: out += type.struct_name.view(); return {};
    case ir::IrType::Kind::collection: {
      out += "Collection(";
      if (type.struct_element) {
        out += type.struct_name.view();
      } else if (auto element = print_scalar_type(type.scalar, width, out); !element) {
        return element;
      }
      out.push_back(')');
      return {};
    }
  }
  return refuse("the null type");
}

PrintResult print_filter(const ir::ExprArena& arena, ir::ExprId root) {
  Printer printer{arena, std::nullopt, {}};
  if (auto printed = printer.print(root, 0); !printed) return std::unexpected(std::move(printed.error()));
  return std::move(printer.out);
}

}  // namespace vorel::odata_query
