// Canonical form of expressions: literals become typed holes, comparisons are oriented,
// and/or operands and literal in-lists are sorted and deduplicated.
#include <vorel/ir/canon.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/value_text.hpp>
#include "expr_variant_names.hpp"

namespace vorel::ir {
namespace {

bool is_plain_atom_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("@#$%*,-.<=>?_{}").find(char(c)) != std::string_view::npos;
}

std::strong_ordering compare_forms(const CanonForm& a, const CanonForm& b) {
  return compare_by_text(a.text, a.params, b.text, b.params);
}

using detail::case_name;
using detail::regex_name;
using detail::width_name;

[[nodiscard]] CanonResult<CanonForm> render(CanonContext& context, ExprId id, const ExprNode& node);

[[nodiscard]] CanonResult<CanonForm> render_in(CanonContext& context, const InExpr& in) {
  const ExprArena& arena = context.plan->exprs();
  CanonForm form = CanonForm::open("in");
  form.atom(canon::collation_atom(in.collation));
  auto needle = canon::expr(context, in.needle);
  if (!needle) return needle;
  form.child(std::move(*needle));
  if (const auto* collection = std::get_if<InCollection>(&in.set)) {
    form.atom("collection");
    auto rendered = canon::expr(context, collection->collection);
    if (!rendered) return rendered;
    form.child(std::move(*rendered));
  } else if (const auto* sub_plan = std::get_if<SubPlan>(&in.set)) {
    form.atom("plan");
    auto rendered = canon::sub_plan(context, *sub_plan);
    if (!rendered) return rendered;
    form.child(std::move(*rendered));
  } else {
    const auto& items = std::get<InList>(in.set).items;
    std::optional<ScalarType> element;
    bool all_literals = true;
    for (const ExprId item : items) {
      if (!arena.contains(item)) return std::unexpected(CanonError{CanonError::Kind::missing_expr, index(item)});
      const auto* literal = arena.node(item).get_if<LiteralExpr>();
      if (!literal) {
        all_literals = false;
        break;
      }
      if (!element) {
        const IrType type = literal->value.ir_type();
        if (type.kind == IrType::Kind::scalar) element = type.scalar;
      }
    }
    if (all_literals && element) {
      std::vector<std::pair<std::string, Value>> pairs;
      for (const ExprId item : items) {
        const Value& value = arena.node(item).get_if<LiteralExpr>()->value;
        pairs.emplace_back(value.text(), value);
      }
      std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<Value> values;
      for (auto& [text, value] : pairs) {
        if (values.empty() || !values.back().eq(value)) values.push_back(std::move(value));
      }
      if (auto collection = CollectionValue::make(*element, std::move(values))) {
        form.atom("listparam");
        canon::hole(form, Value(Value::Storage(std::move(*collection))));
        form.close();
        return form;
      }
    }
    auto rendered = canon::exprs(context, items);
    if (!rendered) return std::unexpected(rendered.error());
    canon::sort_dedup(*rendered);
    form.atom("list");
    form.list(std::move(*rendered));
  }
  form.close();
  return form;
}

[[nodiscard]] CanonResult<CanonForm> render(CanonContext& context, ExprId, const ExprNode& node) {
  auto single = [&](std::string_view head, ExprId operand) -> CanonResult<CanonForm> {
    CanonForm form = CanonForm::open(head);
    auto rendered = canon::expr(context, operand);
    if (!rendered) return rendered;
    form.child(std::move(*rendered));
    form.close();
    return form;
  };
  auto with_list = [&](std::string_view head, const std::optional<Collation>* collation,
                       std::span<const ExprId> args) -> CanonResult<CanonForm> {
    CanonForm form = CanonForm::open(head);
    if (collation) form.atom(canon::collation_atom(*collation));
    auto rendered = canon::exprs(context, args);
    if (!rendered) return std::unexpected(rendered.error());
    form.list(std::move(*rendered));
    form.close();
    return form;
  };
  auto pair = [&](CanonForm form, ExprId first, ExprId second) -> CanonResult<CanonForm> {
    for (const ExprId id : {first, second}) {
      auto rendered = canon::expr(context, id);
      if (!rendered) return rendered;
      form.child(std::move(*rendered));
    }
    form.close();
    return form;
  };

  switch (node.kind()) {
    case ExprKind::literal: {
      const Value& value = node.get_if<LiteralExpr>()->value;
      CanonForm form = CanonForm::open("lit");
      if (value.kind() == ValueKind::null || value.kind() == ValueKind::boolean) {
        form.atom(value.text());
      } else {
        canon::hole(form, value);
      }
      form.close();
      return form;
    }
    case ExprKind::field: {
      const FieldRef& field = node.get_if<FieldExpr>()->field;
      CanonForm form = CanonForm::open("field");
      if (!field.var) {
        form.atom("$");
      } else {
        const auto found = std::find(context.bound.begin(), context.bound.end(), *field.var);
        form.atom(found != context.bound.end() ? fmt::format("%{}", found - context.bound.begin())
                                               : fmt::format("%unbound{}", index(*field.var)));
      }
      for (const SharedText& segment : field.path) form.atom(segment.view());
      form.close();
      return form;
    }
    case ExprKind::compare: {
      const auto& compare = *node.get_if<CompareExpr>();
      auto lhs = canon::expr(context, compare.lhs);
      if (!lhs) return lhs;
      auto rhs = canon::expr(context, compare.rhs);
      if (!rhs) return rhs;
      const auto order = compare_forms(*lhs, *rhs);
      CompareOp op = compare.op;
      bool swap = false;
      if (order > 0) {
        op = swapped_operands(op);
        swap = true;
      } else if (order == 0) {
        if (op == CompareOp::gt) op = CompareOp::lt;
        if (op == CompareOp::ge) op = CompareOp::le;
      }
      CanonForm form = CanonForm::open(op_name(op));
      form.atom(canon::collation_atom(compare.collation));
      form.child(std::move(swap ? *rhs : *lhs));
      form.child(std::move(swap ? *lhs : *rhs));
      form.close();
      return form;
    }
    case ExprKind::and_:
    case ExprKind::or_: {
      const bool conjunction = node.kind() == ExprKind::and_;
      const auto& items = conjunction ? node.get_if<AndExpr>()->items : node.get_if<OrExpr>()->items;
      auto rendered = canon::exprs(context, items);
      if (!rendered) return std::unexpected(rendered.error());
      canon::sort_dedup(*rendered);
      if (rendered->size() == 1) return std::move(rendered->front());
      CanonForm form = CanonForm::open(conjunction ? "and" : "or");
      form.list(std::move(*rendered));
      form.close();
      return form;
    }
    case ExprKind::not_: return single("not", node.get_if<NotExpr>()->operand);
    case ExprKind::is_null: return single("isnull", node.get_if<IsNullExpr>()->operand);
    case ExprKind::is_true: return single("istrue", node.get_if<IsTrueExpr>()->operand);
    case ExprKind::neg: return single("neg", node.get_if<NegExpr>()->operand);
    case ExprKind::arith: {
      const auto& arith = *node.get_if<ArithExpr>();
      return pair(CanonForm::open(op_name(arith.op)), arith.lhs, arith.rhs);
    }
    case ExprKind::in: return render_in(context, *node.get_if<InExpr>());
    case ExprKind::regex: {
      const auto& regex = *node.get_if<RegexExpr>();
      CanonForm form = CanonForm::open("regex");
      form.atom(regex_name(regex.syntax));
      form.atom(case_name(regex.case_mode));
      return pair(std::move(form), regex.input, regex.pattern);
    }
    case ExprKind::call: {
      const auto& call = *node.get_if<CallExpr>();
      return with_list(function_name(call.func), &call.collation, call.args);
    }
    case ExprKind::case_: {
      CanonForm form = CanonForm::open("case");
      for (const CaseArm& arm : node.get_if<CaseExpr>()->arms) {
        auto when = pair(CanonForm::open("when"), arm.when, arm.then);
        if (!when) return when;
        form.child(std::move(*when));
      }
      form.close();
      return form;
    }
    case ExprKind::cast: {
      const auto& cast = *node.get_if<CastExpr>();
      CanonForm form = CanonForm::open("cast");
      form.atom(cast.to.text());
      form.atom(cast.int_width ? width_name(*cast.int_width) : "-");
      auto input = canon::expr(context, cast.input);
      if (!input) return input;
      form.child(std::move(*input));
      form.close();
      return form;
    }
    case ExprKind::is_of: {
      const auto& is_of = *node.get_if<IsOfExpr>();
      CanonForm form = CanonForm::open("isof");
      form.atom(is_of.type.text());
      auto input = canon::expr(context, is_of.input);
      if (!input) return input;
      form.child(std::move(*input));
      form.close();
      return form;
    }
    case ExprKind::like: {
      const auto& like = *node.get_if<LikeExpr>();
      CanonForm form = CanonForm::open("like");
      form.atom(canon::collation_atom(like.collation));
      return pair(std::move(form), like.input, like.pattern);
    }
    case ExprKind::lambda: {
      const auto& lambda = *node.get_if<LambdaExpr>();
      static constexpr std::string_view heads[] = {"any", "all", "count"};
      CanonForm form = CanonForm::open(heads[std::size_t(lambda.kind)]);
      auto collection = canon::expr(context, lambda.collection);
      if (!collection) return collection;
      form.child(std::move(*collection));
      if (lambda.predicate) {
        const std::size_t level = context.bound.size();
        context.bound.push_back(lambda.predicate->var);
        auto body = canon::expr(context, lambda.predicate->body);
        context.bound.pop_back();
        if (!body) return body;
        form.atom(fmt::format("%{}", level));
        form.child(std::move(*body));
      }
      form.close();
      return form;
    }
    case ExprKind::exists: {
      CanonForm form = CanonForm::open("exists");
      auto rendered = canon::sub_plan(context, node.get_if<ExistsExpr>()->sub_plan);
      if (!rendered) return rendered;
      form.child(std::move(*rendered));
      form.close();
      return form;
    }
    case ExprKind::enum_literal: {
      const auto& literal = *node.get_if<EnumLiteralExpr>();
      std::vector<std::string_view> members;
      for (const SharedText& member : literal.members) members.push_back(member.view());
      std::sort(members.begin(), members.end());
      members.erase(std::unique(members.begin(), members.end()), members.end());
      CanonForm form = CanonForm::open("enummember");
      form.atom(literal.type.view());
      for (const auto member : members) form.atom(member);
      form.close();
      return form;
    }
    case ExprKind::scalar_subquery: {
      CanonForm form = CanonForm::open("subquery");
      auto rendered = canon::sub_plan(context, node.get_if<ScalarSubqueryExpr>()->sub_plan);
      if (!rendered) return rendered;
      form.child(std::move(*rendered));
      form.close();
      return form;
    }
    case ExprKind::param: {
      const auto& param = *node.get_if<ParamExpr>();
      CanonForm form = CanonForm::open("param");
      form.atom(fmt::format("{}", index(param.id)));
      form.atom(param.type.text());
      form.close();
      return form;
    }
    case ExprKind::database: {
      const auto& database = *node.get_if<DatabaseExpr>();
      return with_list(fmt::format("db.{}", op_name(database.op)), nullptr, database.args);
    }
  }
  return CanonForm{};
}

}  // namespace

CanonForm CanonForm::open(std::string_view head) {
  CanonForm form;
  form.text.push_back('(');
  form.text.append(head);
  return form;
}

void CanonForm::atom(std::string_view bytes) {
  text.push_back(' ');
  const bool plain = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return is_plain_atom_byte(static_cast<unsigned char>(c));
  });
  if (!plain) fmt::format_to(std::back_inserter(text), "{}:", bytes.size());
  text.append(bytes);
}

void CanonForm::child(CanonForm form) {
  text.push_back(' ');
  text.append(form.text);
  for (Value& value : form.params) params.push_back(std::move(value));
}

void CanonForm::list(std::vector<CanonForm> forms) {
  text.append(" [");
  for (CanonForm& form : forms) child(std::move(form));
  text.append(" ]");
}

namespace canon {

CanonResult<CanonForm> expr(CanonContext& context, ExprId id) {
  const ExprArena& arena = context.plan->exprs();
  if (!arena.contains(id)) return std::unexpected(CanonError{CanonError::Kind::missing_expr, index(id)});
  if (++context.depth > context.limit) return std::unexpected(CanonError{CanonError::Kind::too_deep, index(id)});
  auto form = render(context, id, arena.node(id));
  --context.depth;
  return form;
}

CanonResult<std::vector<CanonForm>> exprs(CanonContext& context, std::span<const ExprId> ids) {
  std::vector<CanonForm> forms;
  forms.reserve(ids.size());
  for (const ExprId id : ids) {
    auto form = expr(context, id);
    if (!form) return std::unexpected(form.error());
    forms.push_back(std::move(*form));
  }
  return forms;
}

void sort_dedup(std::vector<CanonForm>& forms) {
  std::stable_sort(forms.begin(), forms.end(), [](const CanonForm& a, const CanonForm& b) { return compare_forms(a, b) < 0; });
  forms.erase(std::unique(forms.begin(), forms.end(),
                          [](const CanonForm& a, const CanonForm& b) { return compare_forms(a, b) == 0; }),
              forms.end());
}

void hole(CanonForm& form, Value value) {
  form.atom("?" + value.ir_type().text());
  form.params.push_back(std::move(value));
}

std::string collation_atom(const std::optional<Collation>& collation) {
  return collation ? collation->text() : std::string("-");
}

}  // namespace canon
}  // namespace vorel::ir
