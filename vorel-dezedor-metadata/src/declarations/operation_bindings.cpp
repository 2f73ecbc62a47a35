#include <vorel/metadata/operation_bindings.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vorel/metadata/binding_attributes.hpp>
#include <vorel/metadata/declared_operations.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using platform::Json;

constexpr std::array<std::string_view, 19> statement_keys = {
    "customSQL",       "customHQL",   "customJQL",   "namedQuery",     "command",          "selectClause",
    "tableClause",     "ansiJoinClause", "joinWhereClause", "groupClause", "orderClause",  "valuesClause",
    "sqlPrefix",       "sqlSuffix",   "whereClause", "afterWhereClause", "groupWhereClause", "skipRowCount",
    "requiredCriterion"};

// Keys the server reads or judges elsewhere; with the known attributes they make a binding
// recognised. Unlike the known attributes they include grouping and summaries.
constexpr std::array<std::string_view, 2> grouping_keys = {"groupBy", "summaryFunctions"};

constexpr std::array<std::string_view, 11> file_operations = {
    "getFile",  "hasFile",        "saveFile",       "listFiles",        "renameFile",       "removeFile",
    "uniqueName", "getFileVersion", "hasFileVersion", "listFileVersions", "removeFileVersion"};

bool recognised_key(std::string_view name) {
  return known_binding_attribute(name) || std::find(grouping_keys.begin(), grouping_keys.end(), name) != grouping_keys.end();
}

std::optional<OperationKind> binding_kind(const Json& binding) {
  const std::string* type = text_member(binding, "operationType");
  if (type == nullptr) return OperationKind::of(OperationType::fetch);
  if (*type == "delete" || *type == "remove") return OperationKind::of(OperationType::remove);
  if (*type == "update") return OperationKind::of(OperationType::update);
  if (*type == "custom") return OperationKind::of(OperationType::custom);
  if (type->size() == 6) return std::nullopt;
  if (std::find(file_operations.begin(), file_operations.end(), *type) != file_operations.end()) return std::nullopt;
  return operation_type_from_name(*type);
}

const BindingProperty* property_named(std::span<const BindingProperty> properties, std::string_view name) {
  const auto found = std::find_if(properties.begin(), properties.end(), [&](const BindingProperty& p) { return p.name == name; });
  return found != properties.end() ? &*found : nullptr;
}

struct Aggregate {
  std::string_view written;
  std::string_view suffix;
  bool numeric_only;  // refuses String, Boolean, the temporal types, Guid and Binary
  bool refuses_binary;
};

std::optional<Aggregate> aggregate_of(std::string_view function) {
  std::string normal;
  for (const char c : function) {
    if (c == '_') continue;
    normal.push_back(platform::ascii_lower(c));
  }
  if (normal == "sum") return Aggregate{"sum", "sum", true, true};
  if (normal == "avg") return Aggregate{"average", "avg", true, true};
  if (normal == "min") return Aggregate{"min", "min", false, true};
  if (normal == "max") return Aggregate{"max", "max", false, true};
  if (normal == "first") return Aggregate{"min", "min", false, true};
  if (normal == "count") return Aggregate{"VorelData.count", "count", false, false};
  if (normal == "countdistinct") return Aggregate{"countdistinct", "countdistinct", false, false};
  if (normal == "concat") return Aggregate{"VorelData.concat", "concat", false, true};
  if (normal == "concatdistinct") return Aggregate{"VorelData.concatDistinct", "concatdistinct", false, true};
  return std::nullopt;
}

bool aggregate_accepts(const Aggregate& aggregate, EdmKind kind) {
  if (kind == EdmKind::binary) return !aggregate.refuses_binary;
  if (!aggregate.numeric_only) return true;
  switch (kind) {
    case EdmKind::string:
    case EdmKind::boolean:
    case EdmKind::date:
    case EdmKind::time_of_day:
    case EdmKind::date_time_offset:
    case EdmKind::duration:
    case EdmKind::guid: return false;
    default: return true;
  }
}

std::optional<std::string> apply_text(const Json& binding, const Json& definition,
                                      std::span<const BindingProperty> properties) {
  const Json* allow = binding.find("allowClientRequestedSummaries");
  if (allow == nullptr) allow = definition.find("allowClientRequestedSummaries");
  if (allow != nullptr && !is_true_value(allow)) return std::nullopt;

  std::vector<std::string> texts;
  if (const Json* group_by = binding.find("groupBy")) {
    if (const std::string* text = group_by->if_string()) {
      texts.push_back(*text);
    } else if (const platform::JsonArray* items = group_by->if_array()) {
      for (const Json& item : *items) {
        if (const std::string* text = item.if_string()) texts.push_back(*text);
      }
    }
  }
  const std::vector<std::string> group_names = nonempty_pieces(texts);

  std::vector<std::string> aggregates;
  std::vector<std::string_view> aggregated;
  if (const Json* summaries = binding.find("summaryFunctions"); summaries != nullptr && summaries->is_object()) {
    std::vector<const platform::JsonMember*> ordered;
    for (const auto& member : *summaries->if_object()) ordered.push_back(&member);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const platform::JsonMember* member : ordered) {
      const BindingProperty* property = property_named(properties, member->name);
      const std::string* function = member->value.if_string();
      if (property == nullptr || !property->type || function == nullptr) continue;
      const auto aggregate = aggregate_of(*function);
      if (!aggregate || !aggregate_accepts(*aggregate, property->type->kind)) continue;
      std::string alias = fmt::format("{}_{}", member->name, aggregate->suffix);
      while (property_named(properties, alias) != nullptr) alias += '_';
      aggregates.push_back(fmt::format("{} with {} as {}", member->name, aggregate->written, alias));
      aggregated.push_back(member->name);
    }
  }

  std::vector<std::string_view> groups;
  for (const std::string& name : group_names) {
    const BindingProperty* property = property_named(properties, name);
    if (property == nullptr || !property->type || property->type->kind == EdmKind::binary) continue;
    if (std::find(aggregated.begin(), aggregated.end(), name) != aggregated.end()) continue;
    if (std::find(groups.begin(), groups.end(), name) != groups.end()) continue;
    groups.push_back(property->name);
  }
  const std::string group_text = fmt::format("{}", fmt::join(groups, ","));
  const std::string aggregate_text = fmt::format("{}", fmt::join(aggregates, ","));
  if (!groups.empty() && !aggregates.empty()) return fmt::format("groupby(({}),aggregate({}))", group_text, aggregate_text);
  if (!groups.empty()) return fmt::format("groupby(({}))", group_text);
  if (!aggregates.empty()) return fmt::format("aggregate({})", aggregate_text);
  return std::nullopt;
}

std::vector<ir::SharedText> known_names(const std::vector<std::string>& names,
                                        const std::vector<std::string>& property_names) {
  std::vector<ir::SharedText> kept;
  for (const std::string& name : names) {
    if (std::find(property_names.begin(), property_names.end(), name) != property_names.end()) kept.emplace_back(name);
  }
  return kept;
}

}  // namespace

std::span<const std::string_view> statement_changing_keys() noexcept { return statement_keys; }

std::vector<ModelOperation> read_operation_bindings(const Json& definition, std::span<const BindingProperty> properties,
                                                    const CriteriaContext& context) {
  std::vector<ModelOperation> operations;
  const Json* bindings = definition.is_object() ? definition.find("operationBindings") : nullptr;
  if (bindings != nullptr && bindings->is_array()) {
    std::vector<std::string> property_names;
    for (const BindingProperty& property : properties) property_names.push_back(property.name);

    for (const Json& binding : *bindings->if_array()) {
      if (!binding.is_object() || binding.if_object()->empty()) continue;
      const std::string* id = text_member(binding, "operationId");
      if (id == nullptr || id->empty()) continue;
      const auto kind = binding_kind(binding);
      if (!kind) continue;
      const bool repeated = std::any_of(operations.begin(), operations.end(), [&](const ModelOperation& earlier) {
        return earlier.name == *id && earlier.kind == *kind;
      });
      if (repeated) continue;

      ModelOperation operation;
      operation.name = ir::SharedText(*id);
      operation.kind = *kind;
      const bool fetch = kind->type == OperationType::fetch;
      if (fetch) {
        if (const std::string* outputs = text_member(binding, "outputs")) {
          operation.outputs = known_names_in_text(*outputs, ',', ' ', property_names);
        }
      }
      auto criteria = translate_binding_criteria(binding, *kind, properties, context);
      if (criteria) {
        operation.condition = std::move(criteria->condition);
        operation.context_parameters = std::move(criteria->context_parameters);
        operation.fixed_values = std::move(criteria->fixed_values);
      }
      const bool all_recognised = std::all_of(binding.if_object()->begin(), binding.if_object()->end(),
                                              [](const platform::JsonMember& member) { return recognised_key(member.name); });
      operation.engine_served = all_recognised && criteria.has_value();
      operation.plain_access =
          operation.engine_served && context.binding_access_is_plain && context.binding_access_is_plain(binding);
      if (fetch) {
        auto names = read_name_list(binding, "customCriteriaFields");
        if (!names) names = read_name_list(binding, "customFields");
        if (names) operation.criteria_fields = known_names(*names, property_names);
        operation.apply_text = apply_text(binding, definition, properties);
      }
      operation.statement_keys = present_keys(binding, statement_keys);
      if (auto unknown = first_unknown_binding_attribute(binding, false)) {
        operation.unhandled_attribute = ir::SharedText(std::move(*unknown));
      }
      operations.push_back(std::move(operation));
    }
  }
  for (ModelOperation& declared : read_declared_operations(definition)) operations.push_back(std::move(declared));
  return operations;
}

void binding_relation_paths(const Json& criteria, std::vector<std::string>& paths) {
  if (const platform::JsonArray* items = criteria.if_array()) {
    for (const Json& item : *items) binding_relation_paths(item, paths);
    return;
  }
  const platform::JsonObject* object = criteria.if_object();
  if (object == nullptr) return;
  if (const std::string* field = text_member(criteria, "fieldName");
      field != nullptr && field->find('.') != std::string::npos && !field->starts_with('$')) {
    paths.push_back(*field);
  }
  std::vector<const platform::JsonMember*> ordered;
  for (const auto& member : *object) ordered.push_back(&member);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const platform::JsonMember* member : ordered) binding_relation_paths(member->value, paths);
}

}  // namespace vorel::metadata
