#include <vorel/metadata/kelvo_condition.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/rules/cond_text.hpp>

#include "server_rules/kelvo/kelvo_lowering.hpp"

namespace vorel::metadata {
namespace {

using rules::Box;
using rules::BuiltinFn;
using rules::CompareOp;
using rules::Cond;
using Refusal = std::unexpected<std::string>;

Cond literal(ir::Value value) { return rules::make_const(std::move(value)); }
Cond call(BuiltinFn func, std::vector<Cond> args) { return Cond{Cond::Func{func, std::move(args)}}; }
Cond to_lower(Cond operand) { return call(BuiltinFn::tolower, {std::move(operand)}); }
Cond in_list(Cond needle, std::vector<Cond> list) { return Cond{Cond::In{Box<Cond>(std::move(needle)), std::move(list)}}; }
Cond all_of(std::vector<Cond> members) { return Cond{Cond::And{std::move(members)}}; }

std::optional<std::string_view> text_literal_view(const Cond& node) {
  const auto* constant = node.get_if<Cond::Const>();
  if (constant == nullptr) return std::nullopt;
  const auto* text = constant->value.get_if<ir::StringValue>();
  if (text == nullptr) return std::nullopt;
  return text->text.view();
}

std::string unicode_lower(std::string_view text) {
  return std::string(ir::fold_case(ir::CaseMode::insensitive, text).view());
}

std::optional<ir::Value> number_literal(std::string_view text) {
  std::int64_t whole = 0;
  const auto* end = text.data() + text.size();
  if (const auto [at, error] = std::from_chars(text.data(), end, whole); error == std::errc() && at == end) {
    return ir::Value::int64(whole);
  }
  if (auto decimal = ir::decimal_from_str(text)) return ir::Value::decimal(*decimal);
  double real = 0;
  if (const auto [at, error] = std::from_chars(text.data(), end, real); error == std::errc() && at == end &&
                                                                          std::isfinite(real)) {
    return ir::Value::double_(real);
  }
  return std::nullopt;
}

/// Reads `value` as a list of literals: an array element by element, absent as none, else one.
kelvo::Lowered<std::vector<Cond>> value_literal_list(const platform::Json* value) {
  std::vector<Cond> list;
  if (value == nullptr) return list;
  if (const auto* elements = value->if_array()) {
    for (const auto& element : *elements) {
      auto item = kelvo_literal(element);
      if (!item) return Refusal(std::move(item.error()));
      list.push_back(std::move(*item));
    }
    return list;
  }
  auto item = kelvo_literal(*value);
  if (!item) return Refusal(std::move(item.error()));
  list.push_back(std::move(*item));
  return list;
}

/// Maps the Kelvo operation types onto the published operation names.
[[nodiscard]] LoweredCondition operation_type_literal(const Cond& node) {
  const auto text = text_literal_view(node);
  if (!text) return Refusal(fmt::format("the operation type {}", rules::cond_text(node)));
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> names = {{
      {"fetch", "read"}, {"add", "insert"}, {"update", "update"}, {"remove", "delete"}}};
  for (const auto& [kelvo_name, published] : names) {
    if (*text == kelvo_name) return literal(ir::Value::string(published));
  }
  return Refusal(fmt::format("the operation type '{}'", *text));
}

/// The members of a logical criterion's `criteria`.
std::vector<const platform::Json*> logical_members(const platform::Json& criterion) {
  std::vector<const platform::Json*> members;
  const auto* criteria = criterion.find("criteria");
  if (criteria == nullptr) return members;
  if (const auto* list = criteria->if_array()) {
    for (const auto& element : *list) members.push_back(&element);
  } else if (criteria->is_object()) {
    const auto* inner = criteria->find("criterion");
    if (inner == nullptr) {
      members.push_back(criteria);
    } else if (const auto* list = inner->if_array()) {
      for (const auto& element : *list) members.push_back(&element);
    } else {
      members.push_back(inner);
    }
  }
  return members;
}

[[nodiscard]] LoweredCondition lower_logical(const CriteriaScope& scope, const platform::Json& criterion, std::string_view op) {
  std::vector<Cond> members;
  for (const auto* member : logical_members(criterion)) {
    auto lowered = lower_kelvo_condition(scope, *member);
    if (!lowered) return lowered;
    members.push_back(std::move(*lowered));
  }
  if (op == "or") return Cond{Cond::Or{std::move(members)}};
  if (op == "not") return rules::make_not(all_of(std::move(members)));
  return all_of(std::move(members));
}

[[nodiscard]] LoweredCondition lower_exists(const CriteriaScope& scope, const platform::Json& criterion, std::string_view op) {
  const auto* query = criterion.find("fieldQuery");
  if (query == nullptr) return Refusal(fmt::format("the operator '{}' without a fieldQuery", op));
  auto rows = kelvo::lower_related_query(scope, *query);
  if (!rows) return Refusal(std::move(rows.error()));
  Cond body = rows->filter ? std::move(*rows->filter) : literal(ir::Value::boolean(true));
  Cond exists{Cond::Quantifier{false, std::move(rows->hops), Box<Cond>(std::move(body)), rows->root}};
  if (op == "notExists") return rules::make_not(std::move(exists));
  return exists;
}

[[nodiscard]] LoweredCondition lower_on_roles(const platform::Json& criterion, std::string_view op) {
  auto list = value_literal_list(criterion.find("value"));
  if (!list) return Refusal(std::move(list.error()));
  std::vector<Cond> roles;
  for (const auto& item : *list) {
    const auto role = text_literal_view(item);
    if (!role) return Refusal(fmt::format("the role {}", rules::cond_text(item)));
    roles.push_back(Cond{Cond::HasRole{std::string(*role)}});
  }
  if (op != "inSet" && op != "equals") return Refusal(fmt::format("the operator '{}' on auth.roles", op));
  return Cond{Cond::Or{std::move(roles)}};
}

enum class FieldOperator : std::uint8_t {
  compare, is_null, not_null, case_insensitive_compare, contains, not_contains, case_insensitive_contains,
  case_insensitive_not_contains, regexp, iregexp, in_set, not_in_set, between, between_inclusive,
};

struct FieldOperatorEntry {
  std::string_view name;
  FieldOperator kind;
  CompareOp compare = CompareOp::eq;   // the comparisons
  BuiltinFn func = BuiltinFn::contains;  // the text tests
};

constexpr std::array<FieldOperatorEntry, 28> field_operators = {{
    {"equals", FieldOperator::compare, CompareOp::eq},
    {"notEqual", FieldOperator::compare, CompareOp::ne},
    {"greaterThan", FieldOperator::compare, CompareOp::gt},
    {"greaterOrEqual", FieldOperator::compare, CompareOp::ge},
    {"lessThan", FieldOperator::compare, CompareOp::lt},
    {"lessOrEqual", FieldOperator::compare, CompareOp::le},
    {"isNull", FieldOperator::is_null},
    {"notNull", FieldOperator::not_null},
    {"iEquals", FieldOperator::case_insensitive_compare, CompareOp::eq},
    {"iNotEqual", FieldOperator::case_insensitive_compare, CompareOp::ne},
    {"contains", FieldOperator::contains, CompareOp::eq, BuiltinFn::contains},
    {"startsWith", FieldOperator::contains, CompareOp::eq, BuiltinFn::startswith},
    {"endsWith", FieldOperator::contains, CompareOp::eq, BuiltinFn::endswith},
    {"notContains", FieldOperator::not_contains, CompareOp::eq, BuiltinFn::contains},
    {"notStartsWith", FieldOperator::not_contains, CompareOp::eq, BuiltinFn::startswith},
    {"notEndsWith", FieldOperator::not_contains, CompareOp::eq, BuiltinFn::endswith},
    {"iContains", FieldOperator::case_insensitive_contains, CompareOp::eq, BuiltinFn::contains},
    {"iStartsWith", FieldOperator::case_insensitive_contains, CompareOp::eq, BuiltinFn::startswith},
    {"iEndsWith", FieldOperator::case_insensitive_contains, CompareOp::eq, BuiltinFn::endswith},
    {"iNotContains", FieldOperator::case_insensitive_not_contains, CompareOp::eq, BuiltinFn::contains},
    {"iNotStartsWith", FieldOperator::case_insensitive_not_contains, CompareOp::eq, BuiltinFn::startswith},
    {"iNotEndsWith", FieldOperator::case_insensitive_not_contains, CompareOp::eq, BuiltinFn::endswith},
    {"regexp", FieldOperator::regexp},
    {"iregexp", FieldOperator::iregexp},
    {"inSet", FieldOperator::in_set},
    {"notInSet", FieldOperator::not_in_set},
    {"between", FieldOperator::between},
    {"betweenInclusive", FieldOperator::between_inclusive},
}};

/// Resolves the value side ahead of the operator: a `valueQuery` or a `valuePath`.
kelvo::Lowered<std::optional<Cond>> value_expression(const CriteriaScope& scope, const platform::Json& criterion) {
  if (const auto* query = criterion.find("valueQuery")) {
    auto lowered = kelvo::lower_query_operand(scope, *query, true);
    if (!lowered) return Refusal(std::move(lowered.error()));
    return std::optional<Cond>(std::move(*lowered));
  }
  const auto* path = criterion.find("valuePath");
  const auto* path_text = path == nullptr ? nullptr : path->if_string();
  if (path_text == nullptr) return std::optional<Cond>();
  auto resolved = kelvo::resolve_condition_name(scope, *path_text);
  if (!resolved) return Refusal(std::move(resolved.error()));
  if (auto* expression = std::get_if<Cond>(&*resolved)) return std::optional<Cond>(std::move(*expression));
  return Refusal(fmt::format("the valuePath '{}'", *path_text));
}

/// The value an operator compares with: the resolved expression, else `value`, else a default.
[[nodiscard]] LoweredCondition the_value(std::optional<Cond>& resolved, const platform::Json& criterion, bool implicit_equality) {
  if (resolved) return std::move(*resolved);
  if (const auto* value = criterion.find("value")) return kelvo_literal(*value);
  return literal(implicit_equality ? ir::Value::boolean(true) : ir::Value::null());
}

[[nodiscard]] LoweredCondition bound(const platform::Json& criterion, std::string_view name) {
  const auto* value = criterion.find(name);
  return value == nullptr ? literal(ir::Value::null()) : kelvo_literal(*value);
}

[[nodiscard]] LoweredCondition lowercase_value(LoweredCondition value) {
  if (!value) return value;
  const auto text = text_literal_view(*value);
  if (!text) return Refusal(fmt::format("a case-insensitive operator with {}", rules::cond_text(*value)));
  return literal(ir::Value::string(unicode_lower(*text)));
}

[[nodiscard]] LoweredCondition lower_field_operator(const FieldOperatorEntry& entry, Cond field, std::optional<Cond>& resolved,
                                      const platform::Json& criterion, bool implicit_equality) {
  const auto value = [&] { return the_value(resolved, criterion, implicit_equality); };
  const auto null_literal = [] { return literal(ir::Value::null()); };
  switch (entry.kind) {
    case FieldOperator::compare: {
      auto v = value();
      if (!v) return v;
      return rules::make_compare(entry.compare, std::move(field), std::move(*v));
    }
    case FieldOperator::is_null: return rules::make_compare(CompareOp::eq, std::move(field), null_literal());
    case FieldOperator::not_null: return rules::make_compare(CompareOp::ne, std::move(field), null_literal());
    case FieldOperator::case_insensitive_compare: {
      auto v = lowercase_value(value());
      if (!v) return v;
      return rules::make_compare(entry.compare, to_lower(std::move(field)), std::move(*v));
    }
    case FieldOperator::contains:
    case FieldOperator::not_contains: {
      auto v = value();
      if (!v) return v;
      Cond test = call(entry.func, {std::move(field), std::move(*v)});
      return entry.kind == FieldOperator::not_contains ? rules::make_not(std::move(test)) : std::move(test);
    }
    case FieldOperator::case_insensitive_contains:
    case FieldOperator::case_insensitive_not_contains: {
      auto v = lowercase_value(value());
      if (!v) return v;
      Cond test = call(entry.func, {to_lower(std::move(field)), std::move(*v)});
      return entry.kind == FieldOperator::case_insensitive_not_contains ? rules::make_not(std::move(test))
                                                                        : std::move(test);
    }
    case FieldOperator::regexp:
    case FieldOperator::iregexp: {
      auto v = value();
      if (!v) return v;
      const auto pattern = text_literal_view(*v);
      if (!pattern) return Refusal(fmt::format("a pattern {}", rules::cond_text(*v)));
      if (entry.kind == FieldOperator::regexp) {
        return Cond{Cond::MatchesPattern{Box<Cond>(std::move(field)), std::string(*pattern)}};
      }
      if (pattern->find('\\') != std::string_view::npos) {
        return Refusal(std::string("a case-insensitive pattern with an escape"));
      }
      return Cond{Cond::MatchesPattern{Box<Cond>(to_lower(std::move(field))), unicode_lower(*pattern)}};
    }
    case FieldOperator::in_set:
    case FieldOperator::not_in_set: {
      auto list = value_literal_list(criterion.find("value"));
      if (!list) return Refusal(std::move(list.error()));
      if (entry.kind == FieldOperator::in_set) return in_list(std::move(field), std::move(*list));
      Cond not_null = rules::make_compare(CompareOp::ne, field, null_literal());
      std::vector<Cond> members;
      members.push_back(std::move(not_null));
      members.push_back(rules::make_not(in_list(std::move(field), std::move(*list))));
      return all_of(std::move(members));
    }
    case FieldOperator::between:
    case FieldOperator::between_inclusive: {
      auto start = bound(criterion, "start");
      if (!start) return start;
      auto end = bound(criterion, "end");
      if (!end) return end;
      const bool inclusive = entry.kind == FieldOperator::between_inclusive;
      std::vector<Cond> members;
      members.push_back(rules::make_compare(inclusive ? CompareOp::ge : CompareOp::gt, field, std::move(*start)));
      members.push_back(rules::make_compare(inclusive ? CompareOp::le : CompareOp::lt, std::move(field), std::move(*end)));
      return all_of(std::move(members));
    }
  }
  return Refusal(fmt::format("the operator '{}'", entry.name));
}

[[nodiscard]] LoweredCondition lower_on_operation_type(const platform::Json& criterion, std::string_view op,
                                         std::optional<Cond>& resolved, bool implicit_equality) {
  const Cond operation{Cond::Operation{}};
  if (op == "inSet") {
    auto list = value_literal_list(criterion.find("value"));
    if (!list) return Refusal(std::move(list.error()));
    std::vector<Cond> mapped;
    for (const auto& item : *list) {
      auto name = operation_type_literal(item);
      if (!name) return name;
      mapped.push_back(std::move(*name));
    }
    return in_list(operation, std::move(mapped));
  }
  if (op != "equals" && op != "notEqual") {
    return Refusal(fmt::format("the operator '{}' on context.operationType", op));
  }
  auto value = the_value(resolved, criterion, implicit_equality);
  if (!value) return value;
  auto name = operation_type_literal(*value);
  if (!name) return name;
  return rules::make_compare(op == "equals" ? CompareOp::eq : CompareOp::ne, operation, std::move(*name));
}

[[nodiscard]] LoweredCondition lower_field_criterion(const CriteriaScope& scope, const platform::Json& criterion,
                                       std::string_view op, bool implicit_equality) {
  kelvo::ResolvedName field{Cond{Cond::UserId{}}};
  const auto* field_name = criterion.find("fieldName");
  if (const auto* name = field_name == nullptr ? nullptr : field_name->if_string()) {
    auto resolved = kelvo::resolve_condition_name(scope, *name);
    if (!resolved) return Refusal(std::move(resolved.error()));
    field = std::move(*resolved);
  } else if (const auto* query = criterion.find("fieldQuery")) {
    auto lowered = kelvo::lower_query_operand(scope, *query, false);
    if (!lowered) return lowered;
    field = std::move(*lowered);
  } else if (scope.default_field) {
    field = Cond{Cond::Path{{}, rules::SharedText(*scope.default_field), rules::RecordRef::own()}};
  } else {
    return Refusal(fmt::format("the operator '{}' without a fieldName", op));
  }

  auto resolved_value = value_expression(scope, criterion);
  if (!resolved_value) return Refusal(std::move(resolved_value.error()));

  if (std::holds_alternative<kelvo::RolesFact>(field)) return lower_on_roles(criterion, op);
  if (std::holds_alternative<kelvo::OperationTypeFact>(field)) {
    return lower_on_operation_type(criterion, op, *resolved_value, implicit_equality);
  }
  const auto* entry = std::ranges::find(field_operators, op, &FieldOperatorEntry::name);
  if (entry == field_operators.end()) return Refusal(fmt::format("the operator '{}'", op));
  return lower_field_operator(*entry, std::move(std::get<Cond>(field)), *resolved_value, criterion, implicit_equality);
}

}  // namespace

LoweredCondition kelvo_literal(const platform::Json& value) {
  switch (value.kind()) {
    case platform::JsonKind::null: return literal(ir::Value::null());
    case platform::JsonKind::boolean: return literal(ir::Value::boolean(*value.as_bool()));
    case platform::JsonKind::string: return literal(ir::Value::string(*value.if_string()));
    case platform::JsonKind::number: {
      if (auto number = number_literal(value.number_text())) return literal(std::move(*number));
      return Refusal(fmt::format("the number {}", value.number_text()));
    }
    case platform::JsonKind::array:
    case platform::JsonKind::object: break;
  }
  return Refusal(fmt::format("the value {}", platform::to_json_text(value)));
}

LoweredCondition lower_kelvo_condition(const CriteriaScope& scope, const platform::Json& criterion) {
  if (!criterion.is_object()) {
    return Refusal(fmt::format("a criterion that is not an object: {}", platform::to_json_text(criterion)));
  }
  const auto* operator_member = criterion.find("operator");
  const bool has_field_name = criterion.find("fieldName") != nullptr;
  std::string_view op = "and";
  bool implicit_equality = false;
  if (const auto* text = operator_member == nullptr ? nullptr : operator_member->if_string()) {
    op = *text;
  } else if (operator_member == nullptr && has_field_name) {
    op = "equals";
    implicit_equality = true;
  }

  if (op == "exists" || op == "notExists") return lower_exists(scope, criterion, op);
  if (!has_field_name && (op == "and" || op == "or" || op == "not")) return lower_logical(scope, criterion, op);
  return lower_field_criterion(scope, criterion, op, implicit_equality);
}

}  // namespace vorel::metadata
