#include <vorel/rules/rule.hpp>

#include <array>

#include <fmt/format.h>

#include <vorel/rules/cond_text.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::rules {

Rule new_rule(std::string_view id, std::string_view entity, RuleHost host, RuleKind kind, Cond condition) {
  return Rule{.id = SharedText(id),
              .entity = SharedText(entity),
              .host = std::move(host),
              .kind = kind,
              .condition = std::move(condition),
              .database = std::nullopt,
              .message = std::nullopt};
}

std::string_view rule_kind_name(RuleKind kind) noexcept {
  constexpr std::array<std::string_view, 7> names = {"VisibleWhen", "ViewableWhen", "ReadOnlyWhen", "RequiredWhen",
                                                     "Constraint",  "ApplyWhen",    "RequiresWhen"};
  return names[static_cast<std::size_t>(kind.tag)];
}

std::string_view rule_operation_name(RuleOperation operation) noexcept {
  constexpr std::array<std::string_view, 4> names = {"Read", "Insert", "Update", "Delete"};
  return names[static_cast<std::size_t>(operation)];
}

std::string rule_host_text(const RuleHost& host) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, RuleHost::Property>) {
          return fmt::format("Property({})", quoted_text(kind.name.view()));
        } else if constexpr (std::is_same_v<Kind, RuleHost::Entity>) {
          return "Entity";
        } else if constexpr (std::is_same_v<Kind, RuleHost::EntitySet>) {
          return "EntitySet";
        } else if constexpr (std::is_same_v<Kind, RuleHost::Binding>) {
          return fmt::format("Binding({})", quoted_text(kind.operation_id.view()));
        } else {
          std::string terms;
          for (const auto& term : kind.terms) {
            if (!terms.empty()) terms += ", ";
            terms += quoted_text(term);
          }
          return fmt::format("Validator {{ property: {}, terms: [{}] }}", quoted_text(kind.property.view()), terms);
        }
      },
      host.host);
}

std::string rule_errors_text(const std::vector<RuleError>& errors) {
  std::string out = fmt::format("{} rule(s) do not compile", errors.size());
  for (const auto& error : errors) {
    std::string kind(rule_kind_name(error.kind));
    if (error.kind.tag == RuleKind::Tag::requires_when) {
      kind = fmt::format("RequiresWhen({})", rule_operation_name(error.kind.operation));
    }
    out += fmt::format("\n  rule `{}` ({}) of `{}`: {}", error.id.view(), kind, error.entity.view(), error.message);
  }
  return out;
}

std::optional<std::string> check_rule_placement(const Rule& rule, const NameResolver& model) {
  using Tag = RuleKind::Tag;
  const Tag tag = rule.kind.tag;
  const auto has_property = [&](const SharedText& property) -> std::optional<std::string> {
    if (model.property_type_of(rule.entity.view(), property.view())) return std::nullopt;
    return fmt::format("`{}` has no property `{}`", rule.entity.view(), property.view());
  };
  if (const auto* property = std::get_if<RuleHost::Property>(&rule.host.host)) {
    if (tag == Tag::visible_when || tag == Tag::viewable_when || tag == Tag::read_only_when ||
        tag == Tag::required_when || tag == Tag::constraint) {
      return has_property(property->name);
    }
  } else if (std::holds_alternative<RuleHost::Entity>(rule.host.host)) {
    if (tag == Tag::constraint) return std::nullopt;
  } else if (const auto* validator = std::get_if<RuleHost::Validator>(&rule.host.host)) {
    if (tag == Tag::apply_when) {
      if (validator->terms.empty()) return std::string("an ApplyWhen names no validator term");
      return has_property(validator->property);
    }
  } else if (tag == Tag::requires_when) {
    return std::nullopt;  // an entity set or an operation binding guards any operation
  }
  return fmt::format("a {} rule cannot sit on {}", rule_kind_name(rule.kind), rule_host_text(rule.host));
}

}  // namespace vorel::rules
