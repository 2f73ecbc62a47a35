// The walk of the typing pass: operands first, then the rule of the node's kind.
#include "typing_state.hpp"

#include <fmt/format.h>

#include <vorel/ir/typing_rules.hpp>

namespace vorel::ir::typing {
namespace {

bool is_scalar(const IrType& type, ScalarKind kind) {
  return type.kind == IrType::Kind::scalar && type.scalar.kind == kind;
}

bool string_or_null(const IrType& type) {
  return type.kind == IrType::Kind::null || is_scalar(type, ScalarKind::string);
}

TypingError error_of(TypingError::Kind kind, IrType first = {}, IrType second = {}) {
  return TypingError{.kind = kind, .first = std::move(first), .second = std::move(second)};
}

bool compares_strings(Function function, const std::vector<IrType>& args) {
  switch (function) {
    case Function::contains:
    case Function::startswith:
    case Function::endswith:
    case Function::indexof:
    case Function::hassubset:
    case Function::hassubsequence: break;
    default: return false;
  }
  if (args.size() != 2) return false;
  const auto string = IrType::of(ScalarType::of(ScalarKind::string));
  const auto strings = IrType::collection_of(ScalarType::of(ScalarKind::string));
  for (const auto& arg : args) {
    if (!(arg == string) && !(arg == strings)) return false;
  }
  return true;
}

}  // namespace

void TypingState::type_operand(ExprId id, std::string label) {
  labels_.push_back(std::move(label));
  type_node(id);
  labels_.pop_back();
}

void TypingState::check_operand(ExprId id, std::string label) {
  labels_.push_back(std::move(label));
  trail_.push_back(id);
  type_node(id);
  trail_.pop_back();
  check_boolean(id);
  labels_.pop_back();
}

void TypingState::check_root(ExprId id) {
  trail_.push_back(id);
  type_node(id);
  trail_.pop_back();
  check_boolean(id);
}

void TypingState::check_boolean(ExprId id) {
  const auto& found = type(id);
  if (!found || found->kind == IrType::Kind::null || is_scalar(*found, ScalarKind::boolean)) return;
  report(id, error_of(TypingError::Kind::not_boolean, *found));
}

void TypingState::report(ExprId id, TypingError error) {
  std::string at;
  for (const auto& label : labels_) {
    if (!at.empty()) at += '/';
    at += label;
  }
  types_.issues.push_back(TypingIssue{.error = std::move(error),
                                      .at = std::move(at),
                                      .expr = id,
                                      .origin = arena_.origin(id),
                                      .trail = {trail_.rbegin(), trail_.rend()}});
}

void TypingState::report_under(ExprId id, const std::string& label, TypingError error) {
  labels_.push_back(label);
  report(id, std::move(error));
  labels_.pop_back();
}

void TypingState::type_node(ExprId id) {
  auto outcome = type_kind(id);
  if (outcome.type) types_.types.set(id, *outcome.type);
  types_.nullable.set(id, outcome.nullable);
  if (!outcome.type || !is_scalar(*outcome.type, ScalarKind::string)) return;
  switch (arena_.node(id).kind()) {
    case ExprKind::field: types_.collations.set(id, path_collation_); break;
    case ExprKind::call:
    case ExprKind::case_:
    case ExprKind::cast: types_.collations.set(id, inherited_collation(id)); break;
    default: break;
  }
}

TypingState::Outcome TypingState::type_kind(ExprId id) {
  const auto boolean = IrType::of(ScalarType::of(ScalarKind::boolean));
  const auto& node = arena_.node(id);
  if (auto* literal = node.get_if<LiteralExpr>()) return {literal->value.ir_type(), literal->value.is_null()};
  if (auto* param = node.get_if<ParamExpr>()) return {param->type, true};
  if (auto* path = node.get_if<FieldExpr>()) return type_path(id, *path);
  if (node.get_if<AndExpr>() || node.get_if<OrExpr>()) {
    const bool is_and = node.kind() == ExprKind::and_;
    const auto& items = is_and ? node.get_if<AndExpr>()->items : node.get_if<OrExpr>()->items;
    bool any_null = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      check_operand(items[i], fmt::format("{}[{}]", is_and ? "and" : "or", i));
      any_null = any_null || nullable(items[i]);
    }
    return {boolean, any_null};
  }
  if (auto* not_ = node.get_if<NotExpr>()) {
    check_operand(not_->operand, "not");
    return {boolean, nullable(not_->operand)};
  }
  if (auto* is_true = node.get_if<IsTrueExpr>()) {
    check_operand(is_true->operand, "istrue");
    return {boolean, false};
  }
  if (auto* is_null = node.get_if<IsNullExpr>()) {
    type_operand(is_null->operand, "isnull");
    return {boolean, false};
  }
  if (auto* is_of = node.get_if<IsOfExpr>()) {
    type_operand(is_of->input, "isof");
    return {boolean, false};
  }
  if (auto* neg = node.get_if<NegExpr>()) {
    type_operand(neg->operand, "neg");
    const bool may_be_null = nullable(neg->operand);
    const auto& operand = type(neg->operand);
    if (!operand) return {std::nullopt, may_be_null};
    if (operand->kind == IrType::Kind::null || is_scalar(*operand, ScalarKind::int64) ||
        is_scalar(*operand, ScalarKind::decimal) || is_scalar(*operand, ScalarKind::double_) ||
        is_scalar(*operand, ScalarKind::duration)) {
      return {*operand, may_be_null};
    }
    report(id, error_of(TypingError::Kind::negation_type, *operand));
    return {std::nullopt, may_be_null};
  }
  if (auto* arith = node.get_if<ArithExpr>()) {
    type_operand(arith->lhs, "lhs");
    type_operand(arith->rhs, "rhs");
    const bool may_be_null = nullable(arith->lhs) || nullable(arith->rhs);
    const auto &left = type(arith->lhs), &right = type(arith->rhs);
    if (!left || !right) return {std::nullopt, may_be_null};
    if (auto result = arith_type(arith->op, *left, *right)) return {std::move(*result), may_be_null};
    auto error = error_of(TypingError::Kind::operator_types, *left, *right);
    error.text_field = std::string(op_name(arith->op));
    report(id, std::move(error));
    return {std::nullopt, may_be_null};
  }
  if (auto* compare = node.get_if<CompareExpr>()) {
    type_operand(compare->lhs, "lhs");
    type_operand(compare->rhs, "rhs");
    const bool distinctness = compare->op == CompareOp::not_distinct || compare->op == CompareOp::distinct;
    const bool may_be_null = !distinctness && (nullable(compare->lhs) || nullable(compare->rhs));
    const auto &left = type(compare->lhs), &right = type(compare->rhs);
    if (!left || !right) return {boolean, may_be_null};
    const bool ordered = compare->op == CompareOp::lt || compare->op == CompareOp::le ||
                         compare->op == CompareOp::gt || compare->op == CompareOp::ge;
    auto strings = compare_types(*left, *right, ordered);
    if (!strings) {
      report(id, std::move(strings.error()));
    } else {
      check_collation(id, *strings, compare->collation);
    }
    return {boolean, may_be_null};
  }
  if (auto* in = node.get_if<InExpr>()) return type_in(id, *in);
  if (auto* like = node.get_if<LikeExpr>()) {
    type_operand(like->input, "input");
    type_operand(like->pattern, "pattern");
    const bool may_be_null = nullable(like->input) || nullable(like->pattern);
    const auto &input = type(like->input), &pattern = type(like->pattern);
    if (!input || !pattern) return {boolean, may_be_null};
    if (!string_or_null(*input) || !string_or_null(*pattern)) {
      report(id, error_of(TypingError::Kind::like_types, *input, *pattern));
    } else {
      check_collation(id, is_scalar(*input, ScalarKind::string) && is_scalar(*pattern, ScalarKind::string),
                      like->collation);
    }
    return {boolean, may_be_null};
  }
  if (auto* regex = node.get_if<RegexExpr>()) {
    type_operand(regex->input, "input");
    type_operand(regex->pattern, "pattern");
    const bool may_be_null = nullable(regex->input) || nullable(regex->pattern);
    const auto &input = type(regex->input), &pattern = type(regex->pattern);
    if (input && pattern && (!string_or_null(*input) || !string_or_null(*pattern))) {
      report(id, error_of(TypingError::Kind::regex_types, *input, *pattern));
    }
    return {boolean, may_be_null};
  }
  if (auto* call = node.get_if<CallExpr>()) return type_call(id, *call);
  if (auto* db = node.get_if<DatabaseExpr>()) {
    const auto name = fmt::format("db.{}", op_name(db->op));
    for (std::size_t i = 0; i < db->args.size(); ++i) type_operand(db->args[i], fmt::format("{}[{}]", name, i));
    std::vector<IrType> args;
    for (auto arg : db->args) {
      if (!type(arg)) return {std::nullopt, true};
      args.push_back(*type(arg));
    }
    auto result = db_call_type(db->op, args);
    if (!result) {
      report(id, std::move(result.error()));
      return {std::nullopt, true};
    }
    return {std::move(*result), true};
  }
  if (auto* case_ = node.get_if<CaseExpr>()) return type_case(*case_);
  if (auto* cast = node.get_if<CastExpr>()) return type_cast(id, *cast);
  if (auto* lambda = node.get_if<LambdaExpr>()) return type_lambda(id, *lambda);
  if (auto* exists = node.get_if<ExistsExpr>()) {
    check_correlation_names(id, exists->sub_plan);
    return {boolean, false};
  }
  if (auto* subquery = node.get_if<ScalarSubqueryExpr>()) {
    check_correlation_names(id, subquery->sub_plan);
    auto column = env_.subplan_column(subquery->sub_plan.plan);
    if (!column) {
      report(id, TypingError{.kind = TypingError::Kind::subplan_shape, .plan = subquery->sub_plan.plan});
      return {std::nullopt, true};
    }
    return {std::move(column->type), true};
  }
  if (auto* member = node.get_if<EnumLiteralExpr>()) return type_enum_member(id, *member);
  return {std::nullopt, true};
}

TypingState::Outcome TypingState::type_in(ExprId id, const InExpr& node) {
  struct Candidate {
    ExprId expr;
    std::optional<std::string> label;  // none: the sub-plan's column, standing for the node
    IrType type;
  };
  const auto boolean = IrType::of(ScalarType::of(ScalarKind::boolean));
  type_operand(node.needle, "needle");
  bool may_be_null = nullable(node.needle);
  std::vector<Candidate> candidates;
  if (auto* list = std::get_if<InList>(&node.set)) {
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      auto label = fmt::format("set[{}]", i);
      type_operand(list->items[i], label);
      may_be_null = may_be_null || nullable(list->items[i]);
      if (const auto& item = type(list->items[i])) candidates.push_back({list->items[i], std::move(label), *item});
    }
  } else if (auto* collection = std::get_if<InCollection>(&node.set)) {
    type_operand(collection->collection, "set");
    may_be_null = true;
    if (const auto& set = type(collection->collection); set && set->kind != IrType::Kind::null) {
      if (set->kind == IrType::Kind::collection && !set->struct_element) {
        candidates.push_back({collection->collection, "set", IrType::of(set->scalar)});
      } else {
        report_under(collection->collection, "set", error_of(TypingError::Kind::not_collection, *set));
      }
    }
  } else {
    const auto& sub_plan = std::get<SubPlan>(node.set);
    check_correlation_names(id, sub_plan);
    if (auto column = env_.subplan_column(sub_plan.plan)) {
      may_be_null = may_be_null || column->nullable;
      candidates.push_back({id, std::nullopt, std::move(column->type)});
    } else {
      may_be_null = true;
      report(id, TypingError{.kind = TypingError::Kind::subplan_shape, .plan = sub_plan.plan});
    }
  }
  const auto& needle = type(node.needle);
  if (!needle) return {boolean, may_be_null};
  bool failed = false;
  bool strings = false;
  for (auto& candidate : candidates) {
    auto compared = compare_types(*needle, candidate.type, false);
    if (!compared) {
      failed = true;
      if (candidate.label) {
        report_under(candidate.expr, *candidate.label, std::move(compared.error()));
      } else {
        report(candidate.expr, std::move(compared.error()));
      }
      continue;
    }
    strings = strings || *compared;
  }
  if (!failed) check_collation(id, strings, node.collation);
  return {boolean, may_be_null};
}

TypingState::Outcome TypingState::type_case(const CaseExpr& node) {
  std::optional<IrType> accumulated = IrType::null();
  bool may_be_null = false;
  bool always_taken = false;
  for (std::size_t i = 0; i < node.arms.size(); ++i) {
    const auto& arm = node.arms[i];
    check_operand(arm.when, fmt::format("case[{}]/when", i));
    auto label = fmt::format("case[{}]/then", i);
    type_operand(arm.then, label);
    may_be_null = may_be_null || nullable(arm.then);
    if (auto* literal = arena_.node(arm.when).get_if<LiteralExpr>()) {
      if (auto* flag = literal->value.get_if<bool>(); flag && *flag) always_taken = true;
    }
    const auto& value = type(arm.then);
    if (!accumulated || !value) {
      accumulated.reset();
      continue;
    }
    auto unified = unify_case(*accumulated, *value);
    if (!unified) {
      report_under(arm.then, label, std::move(unified.error()));
      accumulated.reset();
      continue;
    }
    accumulated = std::move(*unified);
  }
  return {std::move(accumulated), may_be_null || !always_taken};
}

TypingState::Outcome TypingState::type_cast(ExprId id, const CastExpr& node) {
  type_operand(node.input, "cast");
  const auto& operand = type(node.input);
  if (!operand) return {std::nullopt, true};
  const auto int64 = IrType::of(ScalarType::of(ScalarKind::int64));
  if (node.int_width && !(node.to == int64) && !(node.to == IrType::collection_of(ScalarType::of(ScalarKind::int64)))) {
    report(id, TypingError{.kind = TypingError::Kind::integer_width});
    return {std::nullopt, true};
  }
  if (!castable(*operand, node.to)) {
    report(id, error_of(TypingError::Kind::cast_types, *operand, node.to));
    return {std::nullopt, true};
  }
  bool keeps_null = false;
  if (!node.int_width) {
    keeps_null = *operand == node.to ||
                 (*operand == int64 && (is_scalar(node.to, ScalarKind::double_) ||
                                        node.to == IrType::of(ScalarType::of(ScalarKind::decimal))));
  }
  return {node.to, keeps_null ? nullable(node.input) : true};
}

TypingState::Outcome TypingState::type_lambda(ExprId id, const LambdaExpr& node) {
  type_operand(node.collection, "collection");
  const auto& source = type(node.collection);
  const bool count = node.kind == LambdaKind::count;
  const auto result = IrType::of(ScalarType::of(count ? ScalarKind::int64 : ScalarKind::boolean));
  std::optional<IrType> element;
  bool element_nullable = true;
  if (source) {
    if (source->kind == IrType::Kind::null) {
      element = IrType::null();
    } else if (source->kind == IrType::Kind::collection) {
      element = IrType::from_element(*source);
      element_nullable = !source->struct_element;
    } else {
      report_under(node.collection, "collection", error_of(TypingError::Kind::not_collection, *source));
    }
  }
  bool may_be_null = nullable(node.collection);
  if (node.predicate && element) {
    scopes_.push_back(Scope{.element = std::move(*element), .var = node.predicate->var, .nullable = element_nullable});
    check_operand(node.predicate->body, "predicate");
    scopes_.pop_back();
  }
  if (!count && node.predicate) may_be_null = may_be_null || nullable(node.predicate->body);
  (void)id;
  return {result, may_be_null};
}

TypingState::Outcome TypingState::type_call(ExprId id, const CallExpr& node) {
  const auto name = function_name(node.func);
  for (std::size_t i = 0; i < node.args.size(); ++i) type_operand(node.args[i], fmt::format("{}[{}]", name, i));
  bool may_be_null = false;
  if (node.func != Function::now && node.func != Function::mindatetime && node.func != Function::maxdatetime) {
    for (auto arg : node.args) may_be_null = may_be_null || nullable(arg);
  }
  std::vector<IrType> args;
  for (auto arg : node.args) {
    if (!type(arg)) return {std::nullopt, may_be_null};
    args.push_back(*type(arg));
  }
  auto result = call_type(node.func, args);
  if (!result) {
    report(id, std::move(result.error()));
    return {std::nullopt, may_be_null};
  }
  check_collation(id, compares_strings(node.func, args), node.collation);
  return {std::move(*result), may_be_null};
}

TypingState::Outcome TypingState::type_enum_member(ExprId id, const EnumLiteralExpr& node) {
  std::uint64_t value = 0;
  for (const auto& member : node.members) {
    auto found = env_.enum_member(node.type.view(), member.view());
    if (!found) {
      report(id, TypingError{.kind = TypingError::Kind::not_enum_member, .name = node.type, .member = member});
      return {std::nullopt, false};
    }
    value |= std::uint64_t(*found);
  }
  types_.pending_enum_literals.push_back(PendingEnumLiteral{.expr = id, .value = value});
  return {IrType::of(ScalarType::enumeration(node.type)), false};
}

ExprTypes check_expr(const ExprArena& arena, ExprId root, TypeEnv& env) {
  TypingState state(arena, env);
  state.check_root(root);
  return std::move(state).take();
}

ExprTypes type_of(const ExprArena& arena, ExprId root, TypeEnv& env) {
  TypingState state(arena, env);
  state.type_root(root);
  return std::move(state).take();
}

}  // namespace vorel::ir::typing
