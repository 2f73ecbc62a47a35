#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/portable_pattern.hpp>
#include <vorel/platform/utf8_text.hpp>
#include <vorel/rules/rule_model.hpp>

#include "server_rules/client_behaviour_parts.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using rules::Cond;
using rules::RuleHost;
using rules::RuleKind;
using rules::ValidatorKind;

bool present(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  return member != nullptr && !member->is_null();
}

std::vector<std::string> validator_terms(const Json& validator, std::string_view type, const Json& field) {
  std::vector<std::string> terms;
  if (type == "mask") {
    terms.emplace_back("VorelData.Mask");
  } else if (type == "regexp") {
    if (present(validator, "expression")) terms.emplace_back("Validation.Pattern");
  } else if (type == "isOneOf") {
    if (field.find("valueMap") == nullptr && present(validator, "list")) terms.emplace_back("Validation.AllowedValues");
  } else if (type == "isUnique") {
    terms.emplace_back("VorelData.IsUnique");
  } else if (type == "floatRange" || type == "floatLimit" || type == "integerRange") {
    if (present(validator, "min")) terms.emplace_back("Validation.Minimum");
    if (present(validator, "max")) terms.emplace_back("Validation.Maximum");
  } else if (type == "lengthRange") {
    if (present(validator, "min")) terms.emplace_back("VorelData.MinLength");
  } else if (type == "matchesField") {
    terms.emplace_back("VorelData.MatchesField");
  }
  return terms;
}

std::optional<ValidatorKind> validator_kind(const Json& validator, std::string_view type, const Json& field) {
  if (type == "regexp") {
    const auto* expression = text_member(validator, "expression");
    if (expression == nullptr || check_portable_pattern(*expression)) return std::nullopt;
    return ValidatorKind{ValidatorKind::Pattern{*expression}};
  }
  if (type == "isOneOf") {
    const Json* list = validator.find("list");
    if (field.find("valueMap") != nullptr || list == nullptr || !list->is_array() || list->if_array()->empty()) {
      return std::nullopt;
    }
    std::vector<ir::Value> values;
    for (const auto& element : *list->if_array()) {
      auto literal = kelvo_literal(element);
      if (!literal) return std::nullopt;
      values.push_back(literal->get_if<Cond::Const>()->value);
    }
    return ValidatorKind{ValidatorKind::OneOf{std::move(values)}};
  }
  if (type == "floatRange" || type == "floatLimit" || type == "integerRange") {
    auto min = read_range_bound(validator, "min");
    auto max = read_range_bound(validator, "max");
    if (!min && !max) return std::nullopt;
    const Json* exclusive = validator.find("exclusive");
    const bool is_exclusive =
        exclusive != nullptr && ((exclusive->is_bool() && *exclusive->as_bool()) ||
                                 (exclusive->is_string() && *exclusive->if_string() == "true"));
    return ValidatorKind{ValidatorKind::Range{std::move(min), std::move(max), is_exclusive}};
  }
  if (type == "lengthRange") {
    const auto min = read_length_bound(validator, "min");
    const auto max = read_length_bound(validator, "max");
    if (!min && !max) return std::nullopt;
    return ValidatorKind{ValidatorKind::Length{min, max}};
  }
  return std::nullopt;
}

bool fits(const ValidatorKind& kind, const ir::ScalarType& type) {
  if (std::holds_alternative<ValidatorKind::Pattern>(kind.kind) || std::holds_alternative<ValidatorKind::Length>(kind.kind)) {
    return type.kind == ir::ScalarKind::string;
  }
  if (std::holds_alternative<ValidatorKind::Range>(kind.kind)) {
    return type.kind == ir::ScalarKind::int64 || type.kind == ir::ScalarKind::decimal ||
           type.kind == ir::ScalarKind::double_;
  }
  return true;
}

void push_required_rule(std::vector<rules::Rule>& rules_out, std::string_view data_source, const std::string& id,
                        RuleHost host, Cond condition, const std::optional<std::string>& message) {
  auto rule = rules::new_rule(id, data_source, std::move(host), RuleKind::of(RuleKind::Tag::required_when),
                              std::move(condition));
  rule.message = message;
  rules_out.push_back(std::move(rule));
}

}  // namespace

std::optional<ir::Value> read_range_bound(const Json& validator, std::string_view name) {
  const Json* member = validator.find(name);
  if (member == nullptr) return std::nullopt;
  Json bound = *member;
  if (const auto* text = member->if_string()) {
    auto number = Json::number_from_text(platform::trim_unicode_space(*text));
    if (!number) return std::nullopt;
    bound = std::move(*number);
  }
  auto literal = kelvo_literal(bound);
  if (!literal) return std::nullopt;
  const auto& value = literal->get_if<Cond::Const>()->value;
  if (value.is_null()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> read_length_bound(const Json& validator, std::string_view name) {
  const Json* member = validator.find(name);
  if (member == nullptr) return std::nullopt;
  std::string_view text;
  if (member->is_number()) {
    text = member->number_text();
  } else if (const auto* string = member->if_string()) {
    text = platform::trim_unicode_space(*string);
  } else {
    return std::nullopt;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void publish_field_validators(const CriteriaScope& scope, std::string_view field, const Json& field_object,
                              ClientBehaviour& out) {
  const Json* validators = field_object.find("validators");
  if (validators == nullptr || !validators->is_array()) return;
  const std::string_view data_source = scope.current_set;
  std::vector<std::string> terms_met;
  const auto& list = *validators->if_array();
  for (std::size_t index = 0; index < list.size(); ++index) {
    const Json& validator = list[index];
    if (!validator.is_object()) continue;
    const std::string id = identifier_from_text(fmt::format("{}_validator{}", field, index));
    std::optional<std::string> message;
    if (const auto* text = text_member(validator, "errorMessage")) message = *text;
    const auto* type_text = text_member(validator, "type");
    const std::string_view type = type_text == nullptr ? std::string_view() : std::string_view(*type_text);
    auto terms = validator_terms(validator, type, field_object);
    std::ranges::sort(terms);
    const std::string attribute = fmt::format("validators[{}]", index);

    if (auto kind = validator_kind(validator, type, field_object)) {
      const auto property = scope.resolver.property_type_of(data_source, field);
      if (!property || !fits(*kind, property->type)) {
        push_client_diagnostic(out.diagnostics, data_source, field, attribute,
                               "the validator does not fit the property's type, so it is not enforced");
      } else {
        out.validators.push_back(rules::Validator{rules::SharedText(data_source), rules::SharedText(field),
                                                  rules::SharedText(id), std::move(*kind), message, terms,
                                                  is_true_value(validator.find("stopOnError"))});
      }
    }

    for (const std::string_view member : {"passWhen", "failWhen"}) {
      const Json* condition = validator.find(member);
      if (condition == nullptr) continue;
      auto lowered = lower_kelvo_condition(scope, *condition);
      if (!lowered) {
        push_client_diagnostic(out.diagnostics, data_source, field, fmt::format("{}.{}", attribute, member),
                               std::move(lowered.error()));
        continue;
      }
      Cond cond = member == "failWhen" ? rules::make_not(std::move(*lowered)) : std::move(*lowered);
      auto rule = rules::new_rule(id, data_source, RuleHost{RuleHost::Property{rules::SharedText(field)}},
                                  RuleKind::of(RuleKind::Tag::constraint), std::move(cond));
      rule.message = message;
      out.rules.push_back(std::move(rule));
    }

    const RuleHost property_host{RuleHost::Property{rules::SharedText(field)}};
    if (type == "requiredIf") {
      const std::string_view member = validator.find("expression") != nullptr ? "expression" : "applyWhen";
      if (const Json* condition = validator.find(member)) {
        auto lowered = lower_kelvo_condition(scope, *condition);
        if (!lowered) {
          push_client_diagnostic(out.diagnostics, data_source, field, fmt::format("{}.{}", attribute, member),
                                 std::move(lowered.error()));
        } else {
          push_required_rule(out.rules, data_source, id, property_host, std::move(*lowered), message);
        }
      }
    } else if (const Json* condition = validator.find("applyWhen")) {
      const std::string apply_attribute = fmt::format("{}.applyWhen", attribute);
      const bool met_before = std::ranges::any_of(
          terms, [&](const std::string& term) { return std::ranges::find(terms_met, term) != terms_met.end(); });
      auto lowered = lower_kelvo_condition(scope, *condition);
      if (!lowered) {
        push_client_diagnostic(out.diagnostics, data_source, field, apply_attribute, std::move(lowered.error()));
      } else if (type == "required") {
        push_required_rule(out.rules, data_source, id, property_host, std::move(*lowered), message);
      } else if (!terms.empty() && !met_before) {
        out.rules.push_back(rules::new_rule(id, data_source,
                                            RuleHost{RuleHost::Validator{rules::SharedText(field), terms}},
                                            RuleKind::of(RuleKind::Tag::apply_when), std::move(*lowered)));
      } else if (!terms.empty()) {
        push_client_diagnostic(out.diagnostics, data_source, field, apply_attribute,
                               "an earlier validator of the field is published with the same term, so the condition "
                               "could not say which it applies to");
      } else {
        push_client_diagnostic(out.diagnostics, data_source, field, apply_attribute,
                               fmt::format("the `{}` validator is not published as a term", type));
      }
    }
    for (auto& term : terms) terms_met.push_back(std::move(term));
  }
}

}  // namespace vorel::metadata
