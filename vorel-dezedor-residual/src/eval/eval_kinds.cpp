#include <vorel/residual/eval_kinds.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vorel/residual/arith.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/correlate.hpp>
#include <vorel/residual/functions.hpp>
#include <vorel/residual/pattern.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/truth.hpp>

namespace vorel::residual {
namespace {

using ir::ExprId;
using ir::Value;
using Storage = Value::Storage;

const ir::ExprNode& node_of(const EvalScope& scope, ExprId expr) { return scope.program.plan.exprs().node(expr); }

// A failure of one operand of And, Or, In, any or all: deferred when it may be, else final.
// Returns the final failure, if any.
std::optional<Error> defer(std::optional<Error>& slot, Error error) {
  auto kept = defer_error(slot, std::move(error));
  if (!kept) return std::move(kept.error());
  return std::nullopt;
}

Result<Value> eval_compare(EvalScope& scope, ExprId expr, const ir::CompareExpr& node, const EvalRow& row,
                           ResidualContext& ctx) {
  auto left = eval_expr(scope, node.lhs, row, ctx);
  if (!left) return left;
  auto right = eval_expr(scope, node.rhs, row, ctx);
  if (!right) return right;
  using Op = ir::CompareOp;
  if (node.op == Op::not_distinct || node.op == Op::distinct) {
    if (left->is_null() || right->is_null()) {
      const bool same = left->is_null() && right->is_null();
      return Value::boolean(node.op == Op::not_distinct ? same : !same);
    }
  } else if (left->is_null() || right->is_null()) {
    return Value::null();
  }
  auto order = compare_values(*left, *right, scope.program.tables.collation_of(expr));
  if (!order) return std::unexpected(std::move(order.error()));
  const PartialOrdering o = *order;
  switch (node.op) {
    case Op::eq:
    case Op::not_distinct: return Value::boolean(o == PartialOrdering::equal);
    case Op::ne:
    case Op::distinct: return Value::boolean(o != PartialOrdering::equal);
    case Op::lt: return Value::boolean(o == PartialOrdering::less);
    case Op::le: return Value::boolean(o == PartialOrdering::less || o == PartialOrdering::equal);
    case Op::gt: return Value::boolean(o == PartialOrdering::greater);
    case Op::ge: return Value::boolean(o == PartialOrdering::greater || o == PartialOrdering::equal);
  }
  return Value::null();
}

Result<Value> eval_and_or(EvalScope& scope, const std::vector<ExprId>& items, bool is_and, const EvalRow& row,
                          ResidualContext& ctx) {
  Truth accumulator = is_and ? Truth::true_ : Truth::false_;
  const Truth deciding = is_and ? Truth::false_ : Truth::true_;
  std::optional<Error> slot;
  for (const ExprId item : items) {
    auto value = eval_expr(scope, item, row, ctx);
    Result<Truth> truth = value ? as_truth(*value) : Result<Truth>(std::unexpected(std::move(value.error())));
    if (!truth) {
      if (auto final = defer(slot, std::move(truth.error()))) return std::unexpected(std::move(*final));
      continue;
    }
    if (*truth == deciding) return truth_to_value(deciding);
    accumulator = is_and ? std::min(accumulator, *truth) : std::max(accumulator, *truth);
  }
  if (slot) return std::unexpected(std::move(*slot));
  return truth_to_value(accumulator);
}

Result<Value> eval_truth_of(EvalScope& scope, ExprId operand, const EvalRow& row, ResidualContext& ctx, bool negate) {
  auto value = eval_expr(scope, operand, row, ctx);
  if (!value) return value;
  auto truth = as_truth(*value);
  if (!truth) return std::unexpected(std::move(truth.error()));
  if (negate) return truth_to_value(Truth(2 - std::uint8_t(*truth)));
  return Value::boolean(*truth == Truth::true_);
}

Error in_set_too_large(std::uint32_t limit) {
  return Error::too_expensive(fmt::format(
      "an `in` set has more than {} elements; filter it in the backend or raise `limits.max_in_set`", limit));
}

Value first_column(const Row& row) { return row.empty() ? Value::null() : row.front(); }

// Compares one element of an `in` set with the probe: true, false, unknown or a failure.
Result<Truth> in_element(const Value& probe, const Value& element, std::uint8_t code) {
  if (probe.is_null() || element.is_null()) return Truth::unknown;
  auto order = compare_values(probe, element, code);
  if (!order) return std::unexpected(std::move(order.error()));
  return *order == PartialOrdering::equal ? Truth::true_ : Truth::false_;
}

Result<Value> eval_in(EvalScope& scope, ExprId expr, const ir::InExpr& node, const EvalRow& row, ResidualContext& ctx) {
  const std::uint32_t limit = ctx.limits.max_in_set;
  const std::uint8_t code = scope.program.tables.collation_of(expr);
  auto probe = eval_expr(scope, node.needle, row, ctx);
  if (!probe) {
    if (!probe.error().deferrable()) return probe;
    // The set may decide the result without the probe: an empty set gives false.
    if (const auto* list = std::get_if<ir::InList>(&node.set)) {
      if (list->items.empty()) return Value::boolean(false);
    } else if (const auto* collection = std::get_if<ir::InCollection>(&node.set)) {
      auto set = eval_expr(scope, collection->collection, row, ctx);
      if (!set) return set;
      if (set->is_null()) return Value::null();
      if (const auto* items = set->get_if<ir::CollectionValue>(); items && items->items.empty()) {
        return Value::boolean(false);
      }
    } else {
      auto cursor = open_subplan(scope, std::get<ir::SubPlan>(node.set), row, ctx);
      if (!cursor) return std::unexpected(std::move(cursor.error()));
      auto first = cursor->next(ctx);
      if (!first) return std::unexpected(std::move(first.error()));
      if (!*first) return Value::boolean(false);
    }
    return probe;
  }

  Truth accumulator = Truth::false_;
  std::optional<Error> slot;
  // Folds one element in; returns a final result when the element decides or fails for good.
  auto consider = [&](const Value& element) -> std::optional<Result<Value>> {
    auto truth = in_element(*probe, element, code);
    if (!truth) {
      if (auto final = defer(slot, std::move(truth.error()))) return Result<Value>(std::unexpected(std::move(*final)));
      return std::nullopt;
    }
    if (*truth == Truth::true_) return Result<Value>(Value::boolean(true));
    accumulator = std::max(accumulator, *truth);
    return std::nullopt;
  };

  if (const auto* list = std::get_if<ir::InList>(&node.set)) {
    for (const ExprId item : list->items) {
      auto element = eval_expr(scope, item, row, ctx);
      if (!element) {
        if (auto final = defer(slot, std::move(element.error()))) return std::unexpected(std::move(*final));
        continue;
      }
      if (auto decided = consider(*element)) return std::move(*decided);
    }
  } else if (const auto* collection = std::get_if<ir::InCollection>(&node.set)) {
    auto set = eval_expr(scope, collection->collection, row, ctx);
    if (!set) return set;
    if (set->is_null()) return Value::null();
    const auto* items = set->get_if<ir::CollectionValue>();
    if (!items) return std::unexpected(Error::evaluation(fmt::format("`in` over a {} value", type_text(*set))));
    if (items->items.size() > limit) return std::unexpected(in_set_too_large(limit));
    for (const Value& element : items->items) {
      if (auto decided = consider(element)) return std::move(*decided);
    }
  } else {
    auto cursor = open_subplan(scope, std::get<ir::SubPlan>(node.set), row, ctx, limit);
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    std::uint64_t seen = 0;
    while (true) {
      auto next = cursor->next(ctx);
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      if (++seen > limit) return std::unexpected(in_set_too_large(limit));
      if (auto decided = consider(first_column(**next))) return std::move(*decided);
    }
  }
  if (slot) return std::unexpected(std::move(*slot));
  return truth_to_value(accumulator);
}

Result<Value> eval_pattern_match(EvalScope& scope, ExprId expr, const EvalRow& row, ResidualContext& ctx) {
  const ir::ExprNode& node = node_of(scope, expr);
  const auto* regex = node.get_if<ir::RegexExpr>();
  const auto* like = node.get_if<ir::LikeExpr>();
  auto subject = eval_expr(scope, regex ? regex->input : like->input, row, ctx);
  if (!subject) return subject;
  auto pattern = eval_expr(scope, regex ? regex->pattern : like->pattern, row, ctx);
  if (!pattern) return pattern;
  if (subject->is_null() || pattern->is_null()) return Value::null();
  const auto* subject_text = subject->get_if<ir::StringValue>();
  const auto* pattern_text = pattern->get_if<ir::StringValue>();
  if (!subject_text || !pattern_text) return std::unexpected(Error::evaluation("a pattern match on a non-string"));
  if (like) {
    const std::uint8_t code = scope.program.tables.collation_of(expr);
    if (code > 2) return std::unexpected(like_without_collation());
    return Value::boolean(like_matches(code, subject_text->text.view(), pattern_text->text.view()));
  }
  const auto& regexes = scope.program.tables.regexes;
  if (const auto stored = regexes.find(ir::index(expr)); stored != regexes.end()) {
    if (!stored->second) return std::unexpected(stored->second.error());
    return Value::boolean(regex_matches(**stored->second, subject_text->text.view()));
  }
  auto compiled = cached_regex(ctx, pattern_text->text, regex->syntax, regex->case_mode);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return Value::boolean(regex_matches(*compiled, subject_text->text.view()));
}

Result<Value> eval_call(EvalScope& scope, ExprId expr, const ir::CallExpr& node, const EvalRow& row,
                        ResidualContext& ctx) {
  std::vector<Value> args;
  args.reserve(node.args.size());
  for (const ExprId arg : node.args) {
    auto value = eval_expr(scope, arg, row, ctx);
    if (!value) return value;
    args.push_back(std::move(*value));
  }
  return call_function(node.func, args, scope.program.tables.collation_of(expr), ctx.now);
}

// An arm of another numeric kind than the case's own widens to it: an integer arm of a decimal
// case gives a decimal, as the typing promised.
Result<Value> widen_case_arm(const ir::ScalarType& target, Value value) {
  if (value.is_null()) return value;
  const bool widens = target.kind == ir::ScalarKind::decimal
                          ? value.get_if<std::int64_t>() != nullptr || value.get_if<ir::UInt128Value>() != nullptr
                          : value.get_if<std::int64_t>() != nullptr || value.get_if<ir::UInt128Value>() != nullptr ||
                                value.get_if<ir::Decimal>() != nullptr;
  if (!widens) return value;
  auto widened = value.coerce_scalar(target);
  if (!widened) return std::unexpected(Error::evaluation("decimal overflow"));
  return std::move(*widened);
}

Result<Value> eval_case(EvalScope& scope, ExprId expr, const ir::CaseExpr& node, const EvalRow& row,
                        ResidualContext& ctx) {
  for (const auto& arm : node.arms) {
    auto condition = eval_expr(scope, arm.when, row, ctx);
    if (!condition) return condition;
    auto truth = as_truth(*condition);
    if (!truth) return std::unexpected(std::move(truth.error()));
    if (*truth != Truth::true_) continue;
    auto value = eval_expr(scope, arm.then, row, ctx);
    if (!value) return value;
    const auto& widenings = scope.program.tables.case_widenings;
    if (widenings.empty()) return value;
    const auto found = widenings.find(ir::index(expr));
    if (found == widenings.end()) return value;
    return widen_case_arm(found->second, std::move(*value));
  }
  return Value::null();
}

bool int_fits(std::int64_t value, ir::IntWidth width) {
  switch (width) {
    case ir::IntWidth::byte: return value >= 0 && value <= 255;
    case ir::IntWidth::sbyte: return value >= -128 && value <= 127;
    case ir::IntWidth::int16: return value >= -32768 && value <= 32767;
    case ir::IntWidth::int32:
      return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
  }
  return true;
}

Result<Value> eval_cast(EvalScope& scope, const ir::CastExpr& node, const EvalRow& row, ResidualContext& ctx) {
  auto input = eval_expr(scope, node.input, row, ctx);
  if (!input) return input;
  if (input->is_null()) return Value::null();
  auto converted = input->coerce(node.to);
  if (!converted) return Value::null();
  if (!node.int_width) return std::move(*converted);
  if (const auto* number = converted->get_if<std::int64_t>()) {
    return int_fits(*number, *node.int_width) ? std::move(*converted) : Value::null();
  }
  if (const auto* collection = converted->get_if<ir::CollectionValue>()) {
    std::vector<Value> items = collection->items;
    for (Value& item : items) {
      if (const auto* number = item.get_if<std::int64_t>(); number && !int_fits(*number, *node.int_width)) {
        item = Value::null();
      }
    }
    auto rebuilt = ir::CollectionValue::make(collection->element, std::move(items));
    if (!rebuilt) return std::unexpected(Error::evaluation(rebuilt.error().text()));
    return Value(Storage(std::move(*rebuilt)));
  }
  return std::move(*converted);
}

Result<Value> eval_is_of(EvalScope& scope, const ir::IsOfExpr& node, const EvalRow& row, ResidualContext& ctx) {
  auto input = eval_expr(scope, node.input, row, ctx);
  if (!input) return input;
  if (input->is_null()) return Value::boolean(true);
  return Value::boolean(input->coerce(node.type).has_value());
}

Result<Value> eval_lambda(EvalScope& scope, const ir::LambdaExpr& node, const EvalRow& row, ResidualContext& ctx) {
  auto collection = eval_expr(scope, node.collection, row, ctx);
  if (!collection) return collection;
  if (collection->is_null()) return Value::null();
  std::vector<Value> rows_as_values;
  const std::vector<Value>* elements = nullptr;
  if (const auto* items = collection->get_if<ir::CollectionValue>()) {
    elements = &items->items;
  } else if (const auto* rows = collection->get_if<ir::RowsValue>()) {
    rows_as_values.reserve(rows->rows.size());
    for (const auto& fields : rows->rows) rows_as_values.push_back(Value(Storage(ir::RowValue{fields})));
    elements = &rows_as_values;
  } else {
    return std::unexpected(Error::evaluation(fmt::format("lambda over a {} value", type_text(*collection))));
  }
  using Kind = ir::LambdaKind;
  if (!node.predicate) {
    if (node.kind == Kind::count) return Value::int64(std::int64_t(elements->size()));
    return Value::boolean(!elements->empty());
  }
  std::int64_t count = 0;
  Truth accumulator = node.kind == Kind::all ? Truth::true_ : Truth::false_;
  std::optional<Error> slot;
  for (const Value& element : *elements) {
    scope.bindings.emplace_back(node.predicate->var, element);
    auto value = eval_expr(scope, node.predicate->body, row, ctx);
    scope.bindings.pop_back();
    Result<Truth> truth = value ? as_truth(*value) : Result<Truth>(std::unexpected(std::move(value.error())));
    if (node.kind == Kind::count) {
      if (!truth) return std::unexpected(std::move(truth.error()));
      if (*truth == Truth::true_) ++count;
      continue;
    }
    if (!truth) {
      if (auto final = defer(slot, std::move(truth.error()))) return std::unexpected(std::move(*final));
      continue;
    }
    const Truth deciding = node.kind == Kind::any ? Truth::true_ : Truth::false_;
    if (*truth == deciding) return truth_to_value(deciding);
    if (*truth == Truth::unknown) accumulator = Truth::unknown;
  }
  if (node.kind == Kind::count) return Value::int64(count);
  if (slot) return std::unexpected(std::move(*slot));
  return truth_to_value(accumulator);
}

Result<Value> eval_subplan_value(EvalScope& scope, const ir::SubPlan& sub_plan, bool exists, const EvalRow& row,
                                 ResidualContext& ctx) {
  auto cursor = open_subplan(scope, sub_plan, row, ctx);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  auto first = cursor->next(ctx);
  if (!first) return std::unexpected(std::move(first.error()));
  if (exists) return Value::boolean(first->has_value());
  if (!*first) return Value::null();
  auto second = cursor->next(ctx);
  if (!second) return std::unexpected(std::move(second.error()));
  if (*second) {
    return std::unexpected(Error::evaluation(
        fmt::format("scalar sub-plan plan#{} returned more than one row", ir::index(sub_plan.plan))));
  }
  return first_column(**first);
}

// The program as a shared handle for operator construction; the scope's program outlives every
// sub-plan opened during one evaluation, so no ownership is taken.
SharedProgram unowned(const ResidualProgram& program) { return SharedProgram(SharedProgram(), &program); }

}  // namespace

Result<std::optional<Row>> SubplanCursor::next(ResidualContext& ctx) {
  if (op_) {
    auto row = op_->next(ctx);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<Row>();
    return std::optional<Row>(std::move((*row)->values));
  }
  if (!rows_ || next_ >= rows_->size()) return std::optional<Row>();
  return std::optional<Row>(rows_->row(next_++));
}

Result<SubplanCursor> open_subplan(EvalScope& scope, const ir::SubPlan& sub_plan, const EvalRow& row,
                                   ResidualContext& ctx, std::optional<std::uint64_t> in_set_limit) {
  const ir::PlanId root = sub_plan.plan;
  if (sub_plan.keys.empty()) {
    if (const auto cached = ctx.subplan_rows.find(root); cached != ctx.subplan_rows.end()) {
      return SubplanCursor(cached->second);
    }
    auto op = build_operator(unowned(scope.program), root, {}, ctx);
    if (!op) return std::unexpected(std::move(op.error()));
    const std::string holder = fmt::format("rows of uncorrelated sub-plan plan#{}", ir::index(root));
    std::vector<Row> rows;
    while (true) {
      auto next = (*op)->next(ctx);
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      if (in_set_limit && rows.size() >= *in_set_limit) {
        return std::unexpected(in_set_too_large(std::uint32_t(*in_set_limit)));
      }
      if (auto charged = ctx.charge_rows(1, holder); !charged) return std::unexpected(std::move(charged.error()));
      rows.push_back(std::move((*next)->values));
    }
    auto shared = std::make_shared<const RowList>(std::move(rows));
    ctx.subplan_rows.insert_or_assign(root, shared);
    return SubplanCursor(std::move(shared));
  }
  if (row.shape != EvalRow::Shape::single) {
    return std::unexpected(Error::unsupported("a correlated sub-plan evaluated over a join's paired row"));
  }
  const auto& correlations = scope.program.tables.correlations;
  const auto found = correlations.find(root);
  if (found == correlations.end()) return std::unexpected(Error::internal(root, "correlation was not prepared"));
  auto positions = correlated_rows(scope.program, root, found->second, row.single, ctx);
  if (!positions) return std::unexpected(std::move(positions.error()));
  Selections selections;
  bind_input_leaf(selections, found->second.leaf, std::move(*positions));
  auto op = build_operator(unowned(scope.program), root, selections, ctx);
  if (!op) return std::unexpected(std::move(op.error()));
  return SubplanCursor(std::move(*op));
}

Result<Value> eval_by_kind(EvalScope& scope, ExprId expr, const EvalRow& row, ResidualContext& ctx) {
  const ir::ExprNode& node = node_of(scope, expr);
  switch (node.kind()) {
    case ir::ExprKind::compare: return eval_compare(scope, expr, *node.get_if<ir::CompareExpr>(), row, ctx);
    case ir::ExprKind::and_: return eval_and_or(scope, node.get_if<ir::AndExpr>()->items, true, row, ctx);
    case ir::ExprKind::or_: return eval_and_or(scope, node.get_if<ir::OrExpr>()->items, false, row, ctx);
    case ir::ExprKind::not_: return eval_truth_of(scope, node.get_if<ir::NotExpr>()->operand, row, ctx, true);
    case ir::ExprKind::is_true: return eval_truth_of(scope, node.get_if<ir::IsTrueExpr>()->operand, row, ctx, false);
    case ir::ExprKind::is_null: {
      auto value = eval_expr(scope, node.get_if<ir::IsNullExpr>()->operand, row, ctx);
      if (!value) return value;
      return Value::boolean(value->is_null());
    }
    case ir::ExprKind::neg: {
      auto value = eval_expr(scope, node.get_if<ir::NegExpr>()->operand, row, ctx);
      if (!value) return value;
      return negate_value(*value);
    }
    case ir::ExprKind::arith: {
      const auto& arith = *node.get_if<ir::ArithExpr>();
      auto left = eval_expr(scope, arith.lhs, row, ctx);
      if (!left) return left;
      auto right = eval_expr(scope, arith.rhs, row, ctx);
      if (!right) return right;
      return arith_values(arith.op, *left, *right);
    }
    case ir::ExprKind::in: return eval_in(scope, expr, *node.get_if<ir::InExpr>(), row, ctx);
    case ir::ExprKind::regex:
    case ir::ExprKind::like: return eval_pattern_match(scope, expr, row, ctx);
    case ir::ExprKind::call: return eval_call(scope, expr, *node.get_if<ir::CallExpr>(), row, ctx);
    case ir::ExprKind::case_: return eval_case(scope, expr, *node.get_if<ir::CaseExpr>(), row, ctx);
    case ir::ExprKind::cast: return eval_cast(scope, *node.get_if<ir::CastExpr>(), row, ctx);
    case ir::ExprKind::is_of: return eval_is_of(scope, *node.get_if<ir::IsOfExpr>(), row, ctx);
    case ir::ExprKind::lambda: return eval_lambda(scope, *node.get_if<ir::LambdaExpr>(), row, ctx);
    case ir::ExprKind::exists:
      return eval_subplan_value(scope, node.get_if<ir::ExistsExpr>()->sub_plan, true, row, ctx);
    case ir::ExprKind::scalar_subquery:
      return eval_subplan_value(scope, node.get_if<ir::ScalarSubqueryExpr>()->sub_plan, false, row, ctx);
    case ir::ExprKind::database:
      return std::unexpected(Error::unsupported(
          fmt::format("db.{} has database semantics: it runs only in the database that holds the rows",
                      ir::op_name(node.get_if<ir::DatabaseExpr>()->op))));
    case ir::ExprKind::literal:
    case ir::ExprKind::field:
    case ir::ExprKind::enum_literal:
    case ir::ExprKind::param: return eval_expr(scope, expr, row, ctx);
  }
  return std::unexpected(Error::internal(ir::PlanId(0), fmt::format("expression e{} has no evaluator", ir::index(expr))));
}

}  // namespace vorel::residual
