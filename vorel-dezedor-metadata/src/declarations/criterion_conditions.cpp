// One criterion of a binding as `$filter` condition text, with explicit null handling.
#include <vorel/metadata/binding_criteria.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 24> filter_keywords = {
    "or", "eq", "ne", "gt", "ge", "lt", "le", "in", "not", "and", "has", "add",
    "sub", "mul", "div", "mod", "INF", "NaN", "asc", "null", "true", "desc", "false", "divby"};

constexpr std::array<std::string_view, 4> reference_members = {"valuePath", "valueQuery", "fieldQuery", "valueField"};

Error refusal(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

// What the literals of one field criterion need to know.
struct LiteralScope {
  const CriteriaContext& context;
  const catalog::EdmType& type;
  std::string_view field_name;
  std::vector<ContextParameter>& parameters;
};

std::string filter_property_reference(std::string_view name) {
  if (std::find(filter_keywords.begin(), filter_keywords.end(), name) != filter_keywords.end()) {
    return fmt::format("$it/{}", name);
  }
  return std::string(name);
}

std::string join_parenthesized(const std::vector<std::string>& conditions, std::string_view separator,
                               std::string_view empty) {
  if (conditions.empty()) return std::string(empty);
  std::string joined;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) joined += separator;
    joined += fmt::format("({})", conditions[i]);
  }
  return joined;
}

Error value_error(const Json& value, std::string_view field_name) {
  return refusal(fmt::format("the value {} of `{}`", platform::to_json_text(value), field_name));
}

// A context reference becomes an alias the request side binds; every other value a literal of
// the property's type.
[[nodiscard]] Result<std::string> criterion_literal(const LiteralScope& scope, const Json& value) {
  if (const std::string* text = value.if_string()) {
    if (auto name = session_reference_name(scope.context.context_names, *text)) {
      std::string alias = fmt::format("vorel_context_{}", scope.parameters.size());
      std::string placeholder = fmt::format("@{}", alias);
      scope.parameters.push_back(ContextParameter{.alias = std::move(alias),
                                                  .context_name = std::move(*name),
                                                  .type = scope.type,
                                                  .field_name = std::string(scope.field_name)});
      return placeholder;
    }
  }
  auto converted = json_to_property_value(value, scope.type);
  if (!converted) return std::unexpected(value_error(value, scope.field_name));
  if (scope.type.kind == catalog::EdmKind::encoded && scope.type.codec && !converted->is_null()) {
    auto key = scope.type.codec->format(*converted);
    if (!key) return std::unexpected(value_error(value, scope.field_name));
    return value_literal(ir::Value::string(*key));
  }
  return value_literal(*converted);
}

bool has_value(const Json* value) { return value != nullptr && !value->is_null(); }

[[nodiscard]] Result<std::string> comparison_condition(const LiteralScope& scope, std::string_view reference, const Json& value,
                                         std::string_view op) {
  auto literal = criterion_literal(scope, value);
  if (!literal) return std::unexpected(std::move(literal.error()));
  return fmt::format("{} {} {}", reference, op, *literal);
}

[[nodiscard]] Result<std::string> set_membership_condition(const LiteralScope& scope, std::string_view reference, const Json* value,
                                             bool negated) {
  std::vector<const Json*> elements;
  if (value != nullptr) {
    if (const platform::JsonArray* items = value->if_array()) {
      for (const Json& item : *items) elements.push_back(&item);
    } else {
      elements.push_back(value);
    }
  }
  std::vector<std::string> literals;
  bool had_null = false;
  for (const Json* element : elements) {
    if (element->is_null()) {
      had_null = true;
      continue;
    }
    auto literal = criterion_literal(scope, *element);
    if (!literal) return std::unexpected(std::move(literal.error()));
    literals.push_back(std::move(*literal));
  }
  std::string condition = "false";
  if (!literals.empty()) {
    condition = fmt::format("{} in (", reference);
    for (std::size_t i = 0; i < literals.size(); ++i) {
      if (i > 0) condition += ',';
      condition += literals[i];
    }
    condition += ')';
  }
  if (had_null) condition = fmt::format("({}) or {} eq null", condition, reference);
  if (negated) condition = fmt::format("not ({})", condition);
  return condition;
}

[[nodiscard]] Result<std::string> range_condition(const LiteralScope& scope, std::string_view reference, const Json& criterion,
                                    std::string_view lower, std::string_view upper) {
  const Json* start = criterion.find("start");
  const Json* end = criterion.find("end");
  const bool has_start = has_value(start), has_end = has_value(end);
  std::string start_literal, end_literal;
  if (has_start) {
    auto literal = criterion_literal(scope, *start);
    if (!literal) return std::unexpected(std::move(literal.error()));
    start_literal = std::move(*literal);
  }
  if (has_end) {
    auto literal = criterion_literal(scope, *end);
    if (!literal) return std::unexpected(std::move(literal.error()));
    end_literal = std::move(*literal);
  }
  if (has_start && has_end) {
    return fmt::format("{0} {1} {2} and {0} {3} {4}", reference, lower, start_literal, upper, end_literal);
  }
  if (has_start) return fmt::format("{} {} {}", reference, lower, start_literal);
  if (has_end) return fmt::format("{0} {1} {2} or {0} eq null", reference, upper, end_literal);
  return std::string("true");
}

std::string text_function_name(std::string_view op) {
  const std::string lower = platform::ascii_lower(op);
  if (lower.ends_with("startswith")) return "startswith";
  if (lower.ends_with("endswith")) return "endswith";
  return "contains";
}

[[nodiscard]] Result<std::string> text_literal(const Json* value, bool lowercased) {
  if (!has_value(value)) return std::string("''");
  const std::string* text = value->if_string();
  if (text == nullptr) {
    return std::unexpected(refusal(fmt::format("a text operator with {}", platform::to_json_text(*value))));
  }
  if (!lowercased) return value_literal(ir::Value::string(*text));
  return value_literal(ir::Value::string(std::string(ir::fold_case(ir::CaseMode::insensitive, *text).view())));
}

[[nodiscard]] Result<std::string> logical_condition(const Json& criterion, std::string_view op,
                                      std::span<const BindingProperty> properties, const CriteriaContext& context,
                                      std::vector<ContextParameter>& parameters) {
  std::vector<const Json*> subcriteria;
  if (const Json* nested = criterion.find("criteria")) {
    if (const platform::JsonArray* items = nested->if_array()) {
      for (const Json& item : *items) subcriteria.push_back(&item);
    } else if (nested->is_object()) {
      if (const Json* inner = nested->find("criterion")) {
        if (const platform::JsonArray* items = inner->if_array()) {
          for (const Json& item : *items) subcriteria.push_back(&item);
        } else {
          subcriteria.push_back(inner);
        }
      } else {
        subcriteria.push_back(nested);
      }
    }
  }
  std::vector<std::string> conditions;
  for (const Json* subcriterion : subcriteria) {
    if (!subcriterion->is_object()) {
      return std::unexpected(
          refusal(fmt::format("a criterion that is not an object: {}", platform::to_json_text(*subcriterion))));
    }
    auto condition = criterion_condition(*subcriterion, properties, context, parameters);
    if (!condition) return std::unexpected(std::move(condition.error()));
    conditions.push_back(std::move(*condition));
  }
  if (op == "or") return join_parenthesized(conditions, " or ", "false");
  const std::string all = join_parenthesized(conditions, " and ", "true");
  if (op == "not") return fmt::format("not ({})", all);
  return all;
}

[[nodiscard]] Result<std::string> field_condition(const Json& criterion, std::string_view op,
                                    std::span<const BindingProperty> properties, const CriteriaContext& context,
                                    std::vector<ContextParameter>& parameters) {
  for (const std::string_view member : reference_members) {
    if (criterion.find(member) != nullptr) {
      return std::unexpected(refusal(fmt::format("`{}` in a binding criterion", member)));
    }
  }
  const std::string* field_name = criterion.find("fieldName")->if_string();
  if (field_name == nullptr) return std::unexpected(refusal(fmt::format("the operator '{}' without a fieldName", op)));
  if (field_name->find('.') != std::string::npos || field_name->starts_with('$')) {
    return std::unexpected(refusal(fmt::format("the reference '{}'", *field_name)));
  }
  const auto property = std::find_if(properties.begin(), properties.end(),
                                     [&](const BindingProperty& p) { return p.name == *field_name; });
  if (property == properties.end() || !property->type) {
    return std::unexpected(refusal(fmt::format("`{}` is not a property the set can hold", *field_name)));
  }
  const std::string f = filter_property_reference(*field_name);
  const bool text_typed = property->type->kind == catalog::EdmKind::string;
  const LiteralScope scope{context, *property->type, *field_name, parameters};
  const Json* value = criterion.find("value");
  const bool valued = has_value(value);
  const bool list_value = value != nullptr && value->is_array();
  const auto unknown = [&] {
    return std::unexpected(refusal(fmt::format("the operator '{}' on `{}`", op, *field_name)));
  };

  if (op == "equals" && list_value) op = "inSet";
  if (op == "notEqual" && list_value) op = "notInSet";

  if (op == "equals") return valued ? comparison_condition(scope, f, *value, "eq") : fmt::format("{} eq null", f);
  if (op == "notEqual") return valued ? comparison_condition(scope, f, *value, "ne") : fmt::format("{} ne null", f);
  if (op == "greaterThan") return valued ? comparison_condition(scope, f, *value, "gt") : std::string("true");
  if (op == "greaterOrEqual") return valued ? comparison_condition(scope, f, *value, "ge") : std::string("true");
  if (op == "lessThan" || op == "lessOrEqual") {
    if (!valued) return std::string("true");
    auto comparison = comparison_condition(scope, f, *value, op == "lessThan" ? "lt" : "le");
    if (!comparison) return comparison;
    return fmt::format("{} eq null or {}", f, *comparison);
  }
  if (op == "isNull") return fmt::format("{} eq null", f);
  if (op == "notNull") return fmt::format("{} ne null", f);
  if (op == "isBlank") return text_typed ? fmt::format("{0} eq null or {0} eq ''", f) : fmt::format("{} eq null", f);
  if (op == "notBlank") return text_typed ? fmt::format("{0} ne null and {0} ne ''", f) : fmt::format("{} ne null", f);
  if (op == "inSet") return set_membership_condition(scope, f, value, false);
  if (op == "notInSet") return set_membership_condition(scope, f, value, true);
  if (op == "between") return range_condition(scope, f, criterion, "gt", "lt");
  if (op == "betweenInclusive") return range_condition(scope, f, criterion, "ge", "le");
  if (!text_typed) return unknown();
  if (op == "iEquals" || op == "iNotEqual") {
    auto literal = text_literal(value, true);
    if (!literal) return literal;
    if (op == "iEquals") return fmt::format("tolower({}) eq {}", f, *literal);
    return fmt::format("{0} eq null or tolower({0}) ne {1}", f, *literal);
  }
  const bool plain = op == "contains" || op == "startsWith" || op == "endsWith";
  const bool negated = op == "notContains" || op == "notStartsWith" || op == "notEndsWith";
  const bool folded = op == "iContains" || op == "iStartsWith" || op == "iEndsWith";
  const bool folded_negated = op == "iNotContains" || op == "iNotStartsWith" || op == "iNotEndsWith";
  if (!plain && !negated && !folded && !folded_negated) return unknown();
  auto literal = text_literal(value, folded || folded_negated);
  if (!literal) return literal;
  const std::string function = text_function_name(op);
  if (plain) return fmt::format("{}({},{})", function, f, *literal);
  if (negated) return fmt::format("{0} eq null or not {1}({0},{2})", f, function, *literal);
  if (folded) return fmt::format("{}(tolower({}),{})", function, f, *literal);
  return fmt::format("{0} eq null or not {1}(tolower({0}),{2})", f, function, *literal);
}

}  // namespace

Result<std::string> criterion_condition(const Json& criterion, std::span<const BindingProperty> properties,
                                        const CriteriaContext& context, std::vector<ContextParameter>& parameters) {
  const bool has_field = criterion.find("fieldName") != nullptr;
  const Json* written_op = criterion.find("operator");
  const std::string op = written_op != nullptr && written_op->is_string() ? *written_op->if_string()
                         : has_field                                      ? "equals"
                                                                          : "and";
  if (!has_field && (op == "and" || op == "or" || op == "not")) {
    return logical_condition(criterion, op, properties, context, parameters);
  }
  if (!has_field) {
    // A field criterion needs a field; the check that names the operator comes after the
    // reference members, as for any field criterion.
    for (const std::string_view member : reference_members) {
      if (criterion.find(member) != nullptr) {
        return std::unexpected(refusal(fmt::format("`{}` in a binding criterion", member)));
      }
    }
    return std::unexpected(refusal(fmt::format("the operator '{}' without a fieldName", op)));
  }
  return field_condition(criterion, op, properties, context, parameters);
}

}  // namespace vorel::metadata
