#pragma once
// The readers and schemas behind the request bodies of the /$query paths: which query options a
// set supports, which of its properties can be selected, sorted and filtered, the filter-tree
// schema and the literal schemas its nodes refer to.
#include <array>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi::query {

struct QueryOptionType {
  std::string_view option;
  std::string_view json_type;
};

/// The twelve system query options in the order every list of options follows.
inline constexpr std::array<QueryOptionType, 12> query_option_types = {{
    {"$filter", "string"}, {"$select", "string"}, {"$expand", "string"}, {"$orderby", "string"},
    {"$apply", "string"},  {"$compute", "string"}, {"$search", "string"}, {"$format", "string"},
    {"$skiptoken", "string"}, {"$top", "integer"}, {"$skip", "integer"}, {"$count", "boolean"},
}};

/// Returns whether the set's annotations allow the option (`$compute` only when asked for).
[[nodiscard]] bool query_option_supported(const Json& set, std::string_view option);

struct StructuralProperty {
  std::string name;
  std::string type;
};

struct NavigationTarget {
  std::string name;
  std::string target_set;
  bool collection = false;
};

[[nodiscard]] std::string set_entity_type(const PathContext& context, std::string_view set_name);
[[nodiscard]] std::string set_schema_suffix(const PathContext& context, std::string_view set_name);
[[nodiscard]] std::vector<StructuralProperty> structural_properties(const PathContext& context,
                                                                    std::string_view set_name);
[[nodiscard]] std::vector<std::string> sortable_properties(const PathContext& context, std::string_view set_name);
[[nodiscard]] std::vector<std::string> selectable_names(const PathContext& context, std::string_view set_name);
[[nodiscard]] std::vector<NavigationTarget> navigation_targets(const PathContext& context, std::string_view set_name);
[[nodiscard]] NameSet capability_path_set(const Json& set, std::string_view record, std::string_view member_name);
[[nodiscard]] bool is_type_definition(const TypeIndex& types, std::string_view type);
/// Returns whether the OData query tokenizer reads the name as exactly one plain identifier.
[[nodiscard]] bool is_plain_identifier(std::string_view name);

/// Returns (form schema, text schema) of the query options the set supports.
[[nodiscard]] std::pair<Json, Json> query_text_and_form_schemas(const Json& set);

/// Returns a reference to the literal schema of a type, storing it on first use.
[[nodiscard]] Json criteria_value_schema(PathContext& context, std::string_view type);

/// Returns the component name of the set's filter tree, building it on first use.
[[nodiscard]] std::string ensure_criteria_schema(PathContext& context, std::string_view set_name, bool path_form);

struct CriteriaSchemaSpec {
  std::string type_name;
  std::string suffix;
  NameSet excluded;
  bool path_form = false;
};

[[nodiscard]] std::string criteria_schema_name(const CriteriaSchemaSpec& spec);
/// Returns the filter tree of the set, storing its node components.
[[nodiscard]] Json filter_tree_schema(PathContext& context, std::string_view set_name, const CriteriaSchemaSpec& spec);

}  // namespace vorel::metadata::openapi::query
