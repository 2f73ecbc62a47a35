// isUnique validators as uniqueness checks, scoped by a fetch binding where they name one.
#include "declarations/entity_steps.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/metadata/binding_attributes.hpp>
#include <vorel/metadata/declared_operations.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_validators.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

// Why the binding `id` cannot scope a uniqueness check, or nothing when it can.
std::optional<std::string> scope_refusal(const Json* written, const std::string& id) {
  const Json* bindings = written != nullptr ? written->find("operationBindings") : nullptr;
  const Json* binding = nullptr;
  if (bindings != nullptr && bindings->is_array()) {
    for (const Json& candidate : *bindings->if_array()) {
      const std::string* candidate_id = candidate.is_object() ? text_member(candidate, "operationId") : nullptr;
      if (candidate_id != nullptr && *candidate_id == id) {
        binding = &candidate;
        break;
      }
    }
  }
  if (binding == nullptr) return "no binding of that id";
  if (const std::string* type = text_member(*binding, "operationType"); type != nullptr && *type != "fetch") {
    return "a binding that is not a fetch";
  }
  std::vector<const platform::JsonMember*> ordered;
  for (const auto& member : *binding->if_object()) ordered.push_back(&member);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const platform::JsonMember* member : ordered) {
    if (!member->value.is_null() && !known_binding_attribute(member->name)) {
      return fmt::format("`{}`, which a uniqueness lookup cannot apply", member->name);
    }
  }
  return std::nullopt;
}

}  // namespace

void record_unique_checks(BuildContext& context, std::string_view source, std::string_view field,
                          const Json& merged_field) {
  const Json* validators = merged_field.find("validators");
  if (validators == nullptr || !validators->is_array()) return;
  const auto raw = context.merged_definitions.find(source);
  const Json* written = raw != context.merged_definitions.end() ? &raw->second : nullptr;
  for (const Json& validator : *validators->if_array()) {
    if (!validator.is_object() || validator.if_object()->empty()) continue;
    const std::string* type = text_member(validator, "type");
    if (type == nullptr || *type != "isUnique") continue;
    if (const Json* apply_when = validator.find("applyWhen"); apply_when != nullptr && !apply_when->is_null()) {
      push_model_diagnostic_copy(context.diagnostics, source, field, ModelDiagnosticKind::not_enforced,
                                 "an isUnique validator with applyWhen is not enforced");
      record_unenforced_validator(context, source, field, "isUnique", "a uniqueness check switched by applyWhen");
      continue;
    }
    const std::string* id = text_member(validator, "operationId");
    const bool scoped = id != nullptr && !id->empty();
    if (scoped) {
      if (auto reason = scope_refusal(written, *id)) {
        push_model_diagnostic(
            context.diagnostics, source, field, ModelDiagnosticKind::not_enforced,
            fmt::format("an isUnique validator scoped by the binding `{}` is not carried ({}); writes that set the property are refused",
                        *id, *reason));
        set_facts_entry(context, source).unique_checks.push_back(UniqueCheck{
            .criteria_fields = {},
            .error_message = std::nullopt,
            .refusal = fmt::format("the binding `{}` that scopes it cannot be applied here: {}", *id, *reason),
            .property = ir::SharedText(field),
            .scope = ir::SharedText(*id),
            .case_sensitive = false});
        continue;
      }
    }
    UniqueCheck check{.criteria_fields = {}, .error_message = std::nullopt, .refusal = std::nullopt,
                      .property = ir::SharedText(field), .scope = std::nullopt,
                      .case_sensitive = is_true_value(validator.find("caseSensitive"))};
    if (const std::string* criteria = text_member(validator, "criteriaFields")) {
      for (std::string& piece : nonempty_pieces(std::span(criteria, 1))) check.criteria_fields.emplace_back(piece);
    }
    if (scoped) check.scope = ir::SharedText(*id);
    if (const std::string* message = text_member(validator, "errorMessage")) check.error_message = *message;
    set_facts_entry(context, source).unique_checks.push_back(std::move(check));
  }
}

}  // namespace vorel::metadata
