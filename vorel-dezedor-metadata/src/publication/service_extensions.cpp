#include <vorel/metadata/service_extensions.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/catalog/set_operations.hpp>
#include <vorel/metadata/bound_operations.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/own_vocabulary.hpp>

namespace vorel::metadata {
namespace {

constexpr std::array<std::string_view, 30> canonical_functions = {
    "concat", "contains", "startswith", "endswith", "indexof", "length", "substring", "hassubset", "hassubsequence",
    "tolower", "toupper", "trim", "date", "time", "year", "month", "day", "hour", "minute", "second",
    "fractionalseconds", "totaloffsetminutes", "totalseconds", "now", "mindatetime", "maxdatetime", "ceiling",
    "floor", "round", "has"};
constexpr std::array<std::string_view, 3> type_functions = {"matchesPattern", "cast", "isof"};
constexpr std::array<std::string_view, 16> operators = {"eq", "ne", "gt",  "ge",  "lt",  "le",  "and", "or",
                                                        "not", "in", "add", "sub", "mul", "div", "divby", "mod"};

struct PreferToken {
  std::string_view name;
  std::vector<std::string> values;
  std::string_view description;
};

std::vector<PreferToken> prefer_tokens() {
  return {
      {"vorel.timezone", {}, "An IANA time zone name; date functions the server evaluates (`hour`, `day`, ...) use it instead of UTC"},
      {"vorel.cacheSyncStrategy",
       {"none", "refetch", "requestValuesPlusSequences", "responseValues"},
       "How much of the written record the response carries for the client's cache"},
      {"vorel.max-affected", {}, "On a DELETE: the most rows its cascade may remove (a whole number). If the cascade would now reach more, nothing is deleted and the answer is 409 PreviewStale"},
  };
}

std::string_view context_edm_name(const ir::ScalarType& type) {
  switch (type.kind) {
    case ir::ScalarKind::boolean: return "Edm.Boolean";
    case ir::ScalarKind::int64: return "Edm.Int64";
    case ir::ScalarKind::decimal: return "Edm.Decimal";
    case ir::ScalarKind::date: return "Edm.Date";
    case ir::ScalarKind::guid: return "Edm.Guid";
    default: return "Edm.String";
  }
}

CsdlAnnotation annotation(std::string term, AnnotationValue value) {
  return CsdlAnnotation{std::move(term), std::nullopt, std::move(value), {}};
}

CsdlPropertyValue record_value(std::string name, AnnotationValue value) {
  return CsdlPropertyValue{std::move(name), std::move(value)};
}

std::string own_term(std::string_view term) { return fmt::format("{}.{}", own_vocabulary_alias, term); }

/// Whether the set's policy forbids every update, so a key change could never run.
bool updates_forbidden(const catalog::ServiceCatalog& catalog, std::string_view set) {
  const auto policy = catalog.access_policy_of(set);
  const auto* set_policy = dynamic_cast<const catalog::SetAccessPolicy*>(policy.get());
  return set_policy != nullptr && !set_policy->is_unrestricted() && set_policy->update.never;
}

std::string operation_description(const catalog::SetOperation& operation, const catalog::EntitySet& set) {
  using Kind = catalog::SetOperationKind::Kind;
  switch (operation.kind.kind) {
    case Kind::change_key:
      return "Changes the primary key of the entity to NewKey (every key property) and returns it; PATCH cannot";
    case Kind::file: return "A FileSource operation; the file is a record of this set, in its own property names";
    case Kind::binding: {
      const auto index = operation.kind.binding_index;
      const std::string_view id = index < set.bindings.size() ? set.bindings[index].operation_id.view() : "";
      return fmt::format("The named operation binding `{}` of the DataSource", id);
    }
    case Kind::validate:
    case Kind::delete_preview: break;
  }
  return std::string();
}

void publish_bound_operations(CsdlDocument& document, const catalog::ServiceCatalog& catalog) {
  const std::string namespace_name = document.schema.namespace_name;
  std::vector<CsdlOperation> declarations;
  const auto declare = [&](const catalog::SetOperation& operation, const catalog::EntitySet& set,
                           std::string_view binding_type) {
    declare_operation_shapes(document, operation, set.name.view());
    declarations.push_back(bound_operation_declaration(operation, binding_type,
                                                       core_description_annotations(operation_description(operation, set)),
                                                       namespace_name, set.name.view()));
  };
  // Named once for the service, and every set found by name: asking per set would cost the
  // square of the number of sets.
  const catalog::BindingNames binding_names = catalog::name_bindings(catalog.sets());
  std::unordered_map<std::string_view, const catalog::EntitySet*> sets_by_name;
  for (const catalog::EntitySet& set : catalog.sets()) sets_by_name.try_emplace(set.name.view(), &set);
  const auto set_named = [&](std::string_view name) -> const catalog::EntitySet* {
    const auto found = sets_by_name.find(name);
    return found == sets_by_name.end() ? nullptr : found->second;
  };
  for (const auto& type : document.schema.entity_types) {
    const auto* set = set_named(type.name);
    if (set == nullptr) continue;
    const std::string binding_type = fmt::format("{}.{}", namespace_name, type.name);
    for (const auto& operation : catalog::set_operations(binding_names, *set)) {
      if (operation.own_namespace) continue;
      if (operation.kind.kind == catalog::SetOperationKind::Kind::change_key && updates_forbidden(catalog, type.name)) {
        continue;
      }
      declare(operation, *set, binding_type);
    }
  }
  for (const auto& function : document.schema.set_functions) {
    const auto* set = set_named(function.name);
    if (set == nullptr || !set->keys.empty()) continue;
    for (const auto& operation : catalog::set_operations(binding_names, *set)) {
      if (operation.own_namespace || operation.kind.kind != catalog::SetOperationKind::Kind::binding) continue;
      declare(operation, *set, function.entity_type);
    }
  }
  for (auto& declaration : declarations) document.schema.operations.push_back(std::move(declaration));
}

}  // namespace

void dedup_strings(std::vector<std::string>& texts) {
  const auto repeats = std::ranges::unique(texts);
  texts.erase(repeats.begin(), repeats.end());
}

std::vector<AnnotationValue> string_collection_values(const std::vector<std::string>& texts) {
  std::vector<AnnotationValue> values;
  values.reserve(texts.size());
  for (const auto& text : texts) values.push_back(AnnotationValue::make_string(text));
  return values;
}

std::vector<std::string> offered_filter_functions() {
  std::vector<std::string> names;
  for (const auto name : canonical_functions) names.emplace_back(name);
  for (const auto name : type_functions) names.emplace_back(name);
  for (const auto name : operators) names.emplace_back(name);
  for (const auto& function : own_filter_functions) names.push_back(own_term(function.name));
  std::ranges::sort(names);
  dedup_strings(names);
  return names;
}

namespace {

// The container and set annotations of the service extensions.
void publish_container_extensions(CsdlDocument& document, const ServiceExtensionSettings& settings) {
  auto& container = document.schema.entity_container;
  if (!container) return;

  auto& annotations = container->annotations;
  annotations.push_back(annotation("Capabilities.FilterFunctions",
                                   AnnotationValue::make_collection(string_collection_values(offered_filter_functions()))));

  std::vector<AnnotationValue> preferences;
  for (const auto& token : prefer_tokens()) {
    preferences.push_back(AnnotationValue::make_record({
        record_value("Name", AnnotationValue::make_string(std::string(token.name))),
        record_value("Values", AnnotationValue::make_collection(string_collection_values(token.values))),
        record_value("Description", AnnotationValue::make_string(std::string(token.description))),
    }));
  }
  annotations.push_back(annotation(own_term("Preferences"), AnnotationValue::make_collection(std::move(preferences))));

  if (!settings.context_values.empty()) {
    std::vector<AnnotationValue> values;
    for (const auto& value : settings.context_values) {
      values.push_back(AnnotationValue::make_record({
          record_value("Name", AnnotationValue::make_string(value.name)),
          record_value("Type", AnnotationValue::make_string(std::string(context_edm_name(value.type)))),
          record_value("Required", AnnotationValue::make_bool(value.required)),
          record_value("Authorised", AnnotationValue::make_bool(value.authorised)),
      }));
    }
    annotations.push_back(annotation(own_term("RequestContext"), AnnotationValue::make_collection(std::move(values))));
  }
  if (settings.user_source) {
    annotations.push_back(annotation(own_term("UserSource"), AnnotationValue::make_string(*settings.user_source)));
  }

  const std::vector<std::string> transformations{"aggregate", "groupby", "filter"};
  std::vector<std::string> methods;
  for (const std::string_view method : {"first", "concat", "concatDistinct", "count"}) {
    methods.push_back(fmt::format("{}.{}", own_vocabulary_namespace, method));
  }
  for (auto& set : container->entity_sets) {
    set.annotations.push_back(annotation(
        "Aggregation.ApplySupported",
        AnnotationValue::make_record({
            record_value("Transformations", AnnotationValue::make_collection(string_collection_values(transformations))),
            record_value("CustomAggregationMethods", AnnotationValue::make_collection(string_collection_values(methods))),
        })));
  }
}

}  // namespace

void publish_service_extensions(CsdlDocument& document, const catalog::ServiceCatalog& catalog,
                                const ServiceExtensionSettings& settings) {
  publish_bound_operations(document, catalog);
  publish_container_extensions(document, settings);
}

}  // namespace vorel::metadata
