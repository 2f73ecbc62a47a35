#include "build/field_type_table.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>
#include <vorel/metadata/field_lookups.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

// Calls `visit(id, field, name)` for every object field with a text name, in ID and field order.
void for_each_named_field(const DefinitionSet& definitions,
                          const std::function<void(const std::string&, const Json&, const std::string&)>& visit) {
  for (const auto& [id, definition] : definitions) {
    const Json* fields = definition.find("fields");
    if (fields == nullptr || !fields->is_array()) continue;
    for (const Json& field : *fields->if_array()) {
      if (!field.is_object()) continue;
      if (const std::string* name = text_member(field, "name")) visit(id, field, *name);
    }
  }
}

std::string normalised_function(std::string_view name) {
  std::string normalised;
  for (const char c : name) {
    if (c == '_') continue;
    normalised.push_back(platform::ascii_lower(c));
  }
  return normalised;
}

bool is_numeric_type(std::string_view type) {
  return type == "Edm.Int32" || type == "Edm.Int64" || type == "Edm.Double" || type == "Edm.Decimal";
}

// The type an included field takes, or nothing when it keeps the type it has.
std::optional<std::string> included_type(const BuildContext& context, InheritedFieldSettings& settings,
                                         const std::string& id, const Json& field, const std::string& name) {
  const auto include = settings.find(id, field, "includeFrom");
  if (!include) return std::nullopt;
  const bool own_typed = text_member(field, "type") != nullptr;
  const auto target_type = include_target_type(context.published_definitions, context.merged_definitions, *include);
  std::optional<std::string> base;
  if (own_typed) {
    if (const std::string* typed = find_field_type(context.field_types, id, name)) base = *typed;
  } else if (target_type) {
    base = std::string(*target_type);
  }
  if (!base) return std::nullopt;
  const auto summary = settings.find(id, field, "includeSummaryFunction");
  if (!summary) return own_typed ? std::nullopt : base;
  if (own_typed && settings.find(id, field, "valueOperation")) return std::nullopt;
  const std::string function = normalised_function(*summary);
  const std::string target = target_type ? std::string(*target_type) : *base;
  if (function == "avg") {
    if (target == "Edm.Int32" || target == "Edm.Int64" || target == "Edm.Decimal") return "Edm.Decimal";
    if (target == "Edm.Double") return "Edm.Double";
    return std::nullopt;
  }
  if (function == "count" || function == "countdistinct") return is_numeric_type(*base) ? *base : "Edm.Int64";
  if (function == "concat" || function == "concatdistinct") return "Edm.String";
  return target;
}

}  // namespace

void fill_field_type_table(BuildContext& context) {
  for_each_named_field(context.published_definitions, [&](const std::string& id, const Json& field,
                                                          const std::string& name) {
    insert_field_type(context.field_types, id, name, field_object_edm_type(field));
    if (is_true_value(field.find("primaryKey"))) context.keyed_sources.insert(id);
  });

  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> included;
  InheritedFieldSettings settings(context.merged_definitions);
  for_each_named_field(context.published_definitions, [&](const std::string& id, const Json& field,
                                                          const std::string& name) {
    if (auto type = included_type(context, settings, id, field, name)) {
      included.push_back({{id, name}, std::move(*type)});
    }
  });
  for (const auto& [key, type] : included) insert_field_type(context.field_types, key.first, key.second, type);

  for (const WidenedForeignKey& widened : foreign_key_widening(context.published_definitions, context.field_types)) {
    insert_field_type(context.field_types, widened.data_source, widened.field, widened.edm_type);
  }
}

}  // namespace vorel::metadata
