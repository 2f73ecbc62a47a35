// A source's operation bindings: relation paths reported, named and default bindings, file roles.
#include "declarations/entity_steps.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/metadata/access_policy_build.hpp>
#include <vorel/metadata/binding_attributes.hpp>
#include <vorel/metadata/declared_operations.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/file_source.hpp>
#include <vorel/metadata/operation_bindings.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

std::string_view operation_type_text(const Json& binding) {
  const std::string* type = text_member(binding, "operationType");
  return type != nullptr ? std::string_view(*type) : std::string_view("fetch");
}

void report_relation_paths(BuildContext& context, std::string_view source, const Json* bindings) {
  if (bindings == nullptr || !bindings->is_array()) return;
  for (const Json& binding : *bindings->if_array()) {
    if (!binding.is_object() || binding.if_object()->empty()) continue;
    const std::string* id = text_member(binding, "operationId");
    const std::string label = id != nullptr && !id->empty()
                                  ? fmt::format("{} binding `{}`", operation_type_text(binding), *id)
                                  : fmt::format("{} binding (no operationId)", operation_type_text(binding));
    for (const std::string_view member : {"criteria", "values"}) {
      const Json* value = binding.find(member);
      if (value == nullptr) continue;
      std::vector<std::string> paths;
      binding_relation_paths(*value, paths);
      for (const std::string& path : paths) {
        push_model_diagnostic(
            context.diagnostics, source, std::nullopt, ModelDiagnosticKind::binding_relation_path,
            fmt::format("the {} of `{}` has criteria through the relation path `{}`; requests it applies to are refused with 501",
                        label, source, path));
      }
    }
  }
}

std::vector<ModelOperation> default_bindings(const Json* bindings, std::span<const BindingProperty> columns,
                                             const CriteriaContext& criteria_context) {
  std::vector<ModelOperation> defaults;
  if (bindings == nullptr || !bindings->is_array()) return defaults;
  std::vector<OperationType> taken;
  for (const Json& binding : *bindings->if_array()) {
    if (!binding.is_object()) continue;
    if (const std::string* id = text_member(binding, "operationId"); id != nullptr && !id->empty()) continue;
    const auto kind = operation_type_from_name(operation_type_text(binding));
    if (!kind || kind->type == OperationType::custom) continue;
    if (std::find(taken.begin(), taken.end(), kind->type) != taken.end()) continue;
    taken.push_back(kind->type);

    ModelOperation operation;
    operation.name = ir::SharedText(operation_type_text(binding));
    operation.kind = *kind;
    operation.statement_keys = present_keys(binding, statement_changing_keys());
    if (auto unknown = first_unknown_binding_attribute(binding, true)) operation.unhandled_attribute = ir::SharedText(*unknown);
    const Json* criteria = binding.find("criteria");
    const Json* values = binding.find("values");
    const bool restricts = (criteria != nullptr && !criteria->is_null()) || (values != nullptr && !values->is_null());
    if (!restricts && operation.statement_keys.empty() && !operation.unhandled_attribute) continue;
    auto translated = translate_binding_criteria(binding, *kind, columns, criteria_context);
    if (translated) {
      operation.condition = std::move(translated->condition);
      operation.context_parameters = std::move(translated->context_parameters);
      operation.fixed_values = std::move(translated->fixed_values);
    }
    operation.engine_served = translated.has_value() && !operation.unhandled_attribute;
    operation.plain_access = operation.engine_served;
    const bool changes_nothing = !operation.condition && operation.fixed_values.empty() &&
                                 operation.statement_keys.empty() && operation.engine_served;
    if (!changes_nothing) defaults.push_back(std::move(operation));
  }
  return defaults;
}

}  // namespace

void record_source_bindings(BuildContext& context, std::string_view source, const Json& merged, const Json* written,
                            std::span<const BindingProperty> columns) {
  CriteriaContext criteria_context{.context_names = context.settings.context_names,
                                   .binding_access_is_plain = context.settings.binding_access_is_plain};
  if (!criteria_context.binding_access_is_plain) {
    // Without a check of the service's own, a binding's access attributes decide: a `requires`
    // the policy cannot carry, an owner field, creator overrides or a guest user make it special.
    criteria_context.binding_access_is_plain = [names = context.settings.context_names](const Json& binding) {
      return access_is_carried(&binding, names);
    };
  }
  const Json* bindings = written != nullptr ? written->find("operationBindings") : nullptr;
  report_relation_paths(context, source, bindings);
  SourceBindings recorded;
  recorded.named_bindings = read_operation_bindings(written != nullptr ? *written : Json(), columns, criteria_context);
  recorded.default_bindings = default_bindings(bindings, columns, criteria_context);
  recorded.file_source = read_file_source(merged);
  context.source_bindings.insert_or_assign(std::string(source), std::move(recorded));
}

}  // namespace vorel::metadata
