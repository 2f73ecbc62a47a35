#include "build/rule_notes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/model_build.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::string_view unavailable_reason = "the rule language is not available yet in this server";
constexpr std::array<std::string_view, 4> field_conditions = {"visibleWhen", "readOnlyWhen", "editWhen",
                                                              "requiredWhen"};

// Reads a list index: one or more decimal digits after at most one "+", within 64 bits.
std::optional<std::uint64_t> list_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return index;
}

const Json* list_element(const Json* list, std::uint64_t index) {
  if (list == nullptr || !list->is_array() || index >= list->if_array()->size()) return nullptr;
  return &(*list->if_array())[index];
}

std::optional<std::uint8_t> binding_kind_of(std::string_view type) {
  if (type == "custom") return catalog::binding_kind::custom_action;
  if (type == "fetch") return catalog::binding_kind::fetch;
  if (type == "add") return catalog::binding_kind::add;
  if (type == "update") return catalog::binding_kind::update;
  if (type == "remove" || type == "delete") return catalog::binding_kind::remove;
  return std::nullopt;
}

void dispatch_binding_note(const DefinitionRuleNote& note, std::string_view index_text, const DefinitionSet& published,
                           catalog::ServiceCatalog& catalog, std::vector<UnenforceableCondition>& conditions) {
  const auto index = list_index(index_text);
  const auto definition = published.find(note.data_source);
  if (!index || definition == published.end()) return;
  const Json* binding = list_element(definition->second.find("operationBindings"), *index);
  if (binding == nullptr) return;
  const std::string* operation_id = text_member(*binding, "operationId");
  const std::string* operation_type = text_member(*binding, "operationType");
  if (operation_id != nullptr && !operation_id->empty()) {
    const auto kind = binding_kind_of(operation_type != nullptr ? std::string_view(*operation_type) : "fetch");
    const catalog::EntitySet* found = kind ? catalog::find_entity_set_by_name(catalog.sets(), note.data_source) : nullptr;
    if (found == nullptr) return;
    catalog::EntitySet set = *found;
    for (catalog::OperationBinding& entry : set.bindings) {
      if (entry.operation_id == std::string_view(*operation_id) && entry.kind == *kind) entry.gate = 0;
    }
    catalog = std::move(catalog).with_set(std::move(set));
    return;
  }
  if (operation_type != nullptr &&
      (*operation_type == "add" || *operation_type == "update" || *operation_type == "remove" || *operation_type == "fetch")) {
    conditions.push_back({.data_source = note.data_source, .subject = *operation_type, .reason = note.reason});
  }
}

}  // namespace

std::vector<DefinitionRuleNote> notes_without_rule_language(const DefinitionSet& published,
                                                            std::vector<UnenforceableCondition>& conditions,
                                                            DiagnosticList& diagnostics) {
  std::vector<DefinitionRuleNote> notes;
  for (const auto& [id, definition] : published) {
    if (const Json* fields = definition.find("fields"); fields != nullptr && fields->is_array()) {
      for (const Json& field : *fields->if_array()) {
        if (!field.is_object()) continue;
        const std::string* name = text_member(field, "name");
        const std::optional<std::string> field_name = name != nullptr ? std::optional(*name) : std::nullopt;
        for (const std::string_view condition : field_conditions) {
          if (field.find(condition) == nullptr) continue;
          notes.push_back({id, std::string(condition), std::string(unavailable_reason), field_name});
          // Only the visibility and editability conditions refuse the service; the others are
          // served unchecked, which the operator is told rather than left to find out.
          if (condition == "requiredWhen") {
            push_model_diagnostic(diagnostics, id, field_name, ModelDiagnosticKind::not_enforced,
                                  fmt::format("the `requiredWhen` condition is not enforced: {}", unavailable_reason));
          }
        }
        if (field.find("valueMap") != nullptr) {
          push_model_diagnostic(diagnostics, id, field_name, ModelDiagnosticKind::not_enforced,
                                fmt::format("the `valueMap` is not enforced: {}", unavailable_reason));
        }
        const Json* validators = field.find("validators");
        if (validators == nullptr || !validators->is_array()) continue;
        for (std::size_t i = 0; i < validators->if_array()->size(); ++i) {
          notes.push_back({id, fmt::format("validators[{}]", i), std::string(unavailable_reason), field_name});
        }
      }
    }
    const Json* bindings = definition.find("operationBindings");
    if (bindings == nullptr || !bindings->is_array()) continue;
    for (const Json& binding : *bindings->if_array()) {
      if (!binding.is_object() || binding.find("requiresWhen") == nullptr) continue;
      const std::string* type = text_member(binding, "operationType");
      const std::string* operation_id = text_member(binding, "operationId");
      std::optional<std::string> named;
      if (operation_id != nullptr && !operation_id->empty()) named = *operation_id;
      conditions.push_back({.data_source = id,
                            .subject = type != nullptr ? *type : std::string("fetch"),
                            .reason = std::string(unavailable_reason),
                            .operation_id = std::move(named)});
    }
  }
  return notes;
}

void dispatch_definition_rule_notes(const std::vector<DefinitionRuleNote>& notes, const DefinitionSet& published,
                                    catalog::ServiceCatalog& catalog, std::vector<UnenforceableCondition>& conditions) {
  constexpr std::string_view binding_prefix = "operationBindings[";
  constexpr std::string_view binding_suffix = "].requiresWhen";
  for (const DefinitionRuleNote& note : notes) {
    const std::string_view path = note.attribute_path;
    if (path == "editWhen" || path == "readOnlyWhen" || path == "visibleWhen") {
      if (note.field) {
        conditions.push_back(
            {.data_source = note.data_source, .subject = note.attribute_path, .reason = note.reason, .field = note.field});
      }
      continue;
    }
    if (path.size() >= 32 && path.starts_with(binding_prefix) && path.ends_with(binding_suffix)) {
      dispatch_binding_note(note, path.substr(binding_prefix.size(), path.size() - binding_prefix.size() - binding_suffix.size()),
                            published, catalog, conditions);
    }
  }
}

std::vector<UnenforceableValidator> unenforceable_validators(const std::vector<DefinitionRuleNote>& notes,
                                                             const DefinitionSet& published) {
  constexpr std::string_view prefix = "validators[";
  std::vector<UnenforceableValidator> validators;
  for (const DefinitionRuleNote& note : notes) {
    const std::string_view path = note.attribute_path;
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = path.substr(prefix.size());
    const auto index = list_index(rest.substr(0, rest.find(']')));
    std::string type = "(unknown)";
    const auto definition = published.find(note.data_source);
    const Json* fields = definition != published.end() ? definition->second.find("fields") : nullptr;
    if (index && fields != nullptr && fields->is_array()) {
      const auto field = std::find_if(fields->if_array()->begin(), fields->if_array()->end(), [&](const Json& f) {
        const std::string* name = f.is_object() ? text_member(f, "name") : nullptr;
        return note.field ? name != nullptr && *name == *note.field : name == nullptr;
      });
      const Json* validator = field != fields->if_array()->end() ? list_element(field->find("validators"), *index) : nullptr;
      if (const std::string* written = validator != nullptr ? text_member(*validator, "type") : nullptr) type = *written;
    }
    validators.push_back({.data_source = note.data_source,
                          .field = note.field.value_or(""),
                          .validator_type = std::move(type),
                          .reason = fmt::format("{}: {}", note.attribute_path, note.reason)});
  }
  std::stable_sort(validators.begin(), validators.end(), [](const auto& a, const auto& b) {
    return std::tie(a.data_source, a.field, a.validator_type) < std::tie(b.data_source, b.field, b.validator_type);
  });
  validators.erase(std::unique(validators.begin(), validators.end()), validators.end());
  return validators;
}

}  // namespace vorel::metadata
