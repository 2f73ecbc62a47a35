#include <vorel/metadata/publish_rule.hpp>

#include <algorithm>

#include <fmt/format.h>


namespace vorel::metadata {
namespace {

using Refusal = std::unexpected<std::string>;
using rules::RuleHost;
using rules::RuleKind;

[[nodiscard]] std::expected<std::vector<CsdlAnnotation>*, std::string> find_property_annotations(CsdlEntityType& type,
                                                                                   std::string_view property) {
  const auto found = std::ranges::find(type.properties, property, &CsdlProperty::name);
  if (found == type.properties.end()) {
    return Refusal(fmt::format("the document has no property `{}.{}`", type.name, property));
  }
  return &found->annotations;
}

CsdlAnnotation* find_qualified_annotation(std::vector<CsdlAnnotation>& annotations, std::string_view term,
                                          std::string_view qualifier) {
  const auto found = std::ranges::find_if(annotations, [&](const CsdlAnnotation& annotation) {
    return annotation.term == term && annotation.qualifier == qualifier;
  });
  return found == annotations.end() ? nullptr : &*found;
}

std::string_view rule_term_name(RuleKind kind) {
  switch (kind.tag) {
    case RuleKind::Tag::visible_when: return "VorelData.VisibleWhen";
    case RuleKind::Tag::viewable_when: return "VorelData.ViewableWhen";
    case RuleKind::Tag::read_only_when: return "VorelData.ReadOnlyWhen";
    case RuleKind::Tag::required_when: return "VorelData.RequiredWhen";
    case RuleKind::Tag::constraint: return "Validation.Constraint";
    case RuleKind::Tag::apply_when: return "VorelData.ApplyWhen";
    case RuleKind::Tag::requires_when: break;
  }
  return "VorelData.RequiresWhen";
}

std::string cannot_sit(RuleKind kind, const RuleHost& host) {
  return fmt::format("a {} rule cannot sit on {}", rules::rule_kind_name(kind), rules::rule_host_text(host));
}

CsdlAnnotation qualified(std::string_view term, const rules::Rule& rule, AnnotationValue value) {
  return CsdlAnnotation{std::string(term), std::string(rule.id.view()), std::move(value), {}};
}

}  // namespace

std::expected<void, std::string> publish_rule(CsdlDocument& document, const rules::NameResolver& resolver,
                                              const rules::Rule& rule, const RuleExpressionPrinter& print_expression) {
  if (!rule.condition) return Refusal(std::string("database rule has no published expression"));
  auto expression = print_expression(*rule.condition, rule.entity.view(), resolver);
  if (!expression) return Refusal(std::move(expression.error()));
  auto& types = document.schema.entity_types;
  const auto type = std::ranges::find(types, rule.entity.view(), &CsdlEntityType::name);
  if (type == types.end()) return Refusal(fmt::format("the document has no entity type `{}`", rule.entity.view()));

  const auto* property_host = std::get_if<RuleHost::Property>(&rule.host.host);
  switch (rule.kind.tag) {
    case RuleKind::Tag::constraint: {
      std::vector<CsdlPropertyValue> record{{"Condition", std::move(*expression)}};
      if (rule.message) record.push_back({"FailureMessage", AnnotationValue::make_string(*rule.message)});
      auto annotation = qualified("Validation.Constraint", rule, AnnotationValue::make_record(std::move(record)));
      if (property_host != nullptr) {
        auto annotations = find_property_annotations(*type, property_host->name.view());
        if (!annotations) return Refusal(std::move(annotations.error()));
        (*annotations)->push_back(std::move(annotation));
      } else if (std::holds_alternative<RuleHost::Entity>(rule.host.host)) {
        type->annotations.push_back(std::move(annotation));
      } else {
        return Refusal(fmt::format("a constraint cannot sit on {}", rules::rule_host_text(rule.host)));
      }
      return {};
    }
    case RuleKind::Tag::apply_when: {
      const auto* validator = std::get_if<RuleHost::Validator>(&rule.host.host);
      if (validator == nullptr) return Refusal(cannot_sit(rule.kind, rule.host));
      auto annotations = find_property_annotations(*type, validator->property.view());
      if (!annotations) return Refusal(std::move(annotations.error()));
      for (const auto& term : validator->terms) {
        const auto target = std::ranges::find(**annotations, term, &CsdlAnnotation::term);
        if (target == (*annotations)->end()) {
          return Refusal(fmt::format("`{}.{}` has no `{}` annotation", rule.entity.view(), validator->property.view(), term));
        }
        target->annotations.push_back(qualified("VorelData.ApplyWhen", rule, *expression));
      }
      return {};
    }
    case RuleKind::Tag::visible_when:
    case RuleKind::Tag::viewable_when:
    case RuleKind::Tag::read_only_when:
    case RuleKind::Tag::required_when: {
      if (property_host == nullptr) return Refusal(cannot_sit(rule.kind, rule.host));
      auto annotation = qualified(rule_term_name(rule.kind), rule, std::move(*expression));
      if (rule.message) {
        annotation.annotations.push_back(
            CsdlAnnotation{"Core.Description", std::nullopt, AnnotationValue::make_string(*rule.message), {}});
      }
      auto annotations = find_property_annotations(*type, property_host->name.view());
      if (!annotations) return Refusal(std::move(annotations.error()));
      (*annotations)->push_back(std::move(annotation));
      return {};
    }
    case RuleKind::Tag::requires_when: break;
  }

  const auto* binding = std::get_if<RuleHost::Binding>(&rule.host.host);
  if (binding == nullptr && !std::holds_alternative<RuleHost::EntitySet>(rule.host.host)) {
    return Refusal(cannot_sit(rule.kind, rule.host));
  }
  auto& container = document.schema.entity_container;
  const auto set = container ? std::ranges::find(container->entity_sets, rule.entity.view(), &CsdlEntitySet::name)
                             : std::vector<CsdlEntitySet>::iterator();
  if (!container || set == container->entity_sets.end()) {
    return Refusal(fmt::format("the document has no entity set `{}`", rule.entity.view()));
  }
  CsdlPropertyValue guarded{std::string(rules::rule_operation_name(rule.kind.operation)), std::move(*expression)};
  auto* existing = find_qualified_annotation(set->annotations, "VorelData.RequiresWhen", rule.id.view());
  if (existing != nullptr && existing->value.kind == AnnotationValue::Kind::record) {
    existing->value.record_values.push_back(std::move(guarded));
    return {};
  }
  std::vector<CsdlPropertyValue> record{std::move(guarded)};
  if (binding != nullptr) {
    record.push_back({"Binding", AnnotationValue::make_string(std::string(binding->operation_id.view()))});
  }
  set->annotations.push_back(qualified("VorelData.RequiresWhen", rule, AnnotationValue::make_record(std::move(record))));
  return {};
}

}  // namespace vorel::metadata
