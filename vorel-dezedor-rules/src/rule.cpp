#include <vorel/rules/rule.hpp>

#include <array>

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

}  // namespace vorel::rules
