#include <vorel/metadata/own_vocabulary.hpp>

#include <string>

#include <vorel/catalog/set_operations.hpp>
#include <vorel/metadata/bound_operations.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/own_vocabulary_terms.hpp>

#include "build/schema_stages.hpp"

namespace vorel::metadata {
namespace {

CsdlProperty property(std::string_view name, std::string_view type, bool nullable = false, bool collection = false) {
  CsdlProperty out;
  out.name = std::string(name);
  out.type = std::string(type);
  out.nullable = nullable;
  out.collection = collection;
  return out;
}

CsdlComplexType complex_type(std::string_view name, std::vector<CsdlProperty> properties, std::string_view text) {
  return CsdlComplexType{std::string(name), std::move(properties), core_description_annotations(text)};
}

std::vector<CsdlComplexType> own_complex_types() {
  return {
      complex_type("CollationSpec", {property("Kind", "Edm.String"), property("Name", "Edm.String", true)},
                   "How a text property compares: Kind is `binary`, `caseInsensitive` or `locale`; Name is the "
                   "database collation, when known"),
      complex_type("PreferenceSpec",
                   {property("Name", "Edm.String"), property("Values", "Edm.String", true, true),
                    property("Description", "Edm.String", true)},
                   "A `Prefer` token: its name, the values it takes (empty: free text) and what it does"),
      complex_type("DeletePreviewSet",
                   {property("Set", "Edm.String"), property("Count", "Edm.Int64"),
                    property("Keys", "Edm.Untyped", true, true), property("Truncated", "Edm.Boolean"),
                    property("Refused", "Edm.String", true)},
                   "One set a delete touches: how many of its rows, and their keys as records (at most 1000; "
                   "Truncated when there are more). Refused: why the set refuses the delete, which then fails as a "
                   "whole; null when it does not"),
      complex_type("ContextSpec",
                   {property("Name", "Edm.String"), property("Type", "Edm.String"), property("Required", "Edm.Boolean"),
                    property("Authorised", "Edm.Boolean")},
                   "A request-context value: its name, its Edm type, whether every request must send it, and whether "
                   "the service checks it against data (an authorising rule)"),
      complex_type("StreamSpec",
                   {property("ReadLink", "Edm.String"), property("EditLink", "Edm.String"),
                    property("MaxSizeBytes", "Edm.Int64", true),
                    property("AcceptableMediaTypes", "Edm.String", true, true)},
                   "A named stream: its read and edit link paths (`{key}` is the entity's key predicate), the largest "
                   "upload and the media types it accepts (empty: any)"),
  };
}

CsdlOperation filter_function(const OwnFilterFunction& function) {
  CsdlOperation out;
  out.name = std::string(function.name);
  out.is_function = true;
  for (std::size_t i = 0; i < function.parameter_count; ++i) {
    const auto& parameter = function.parameters[i];
    CsdlParameter declared;
    declared.name = std::string(parameter.name);
    declared.type = std::string(parameter.type);
    declared.nullable = true;
    declared.optional = parameter.optional;
    out.parameters.push_back(std::move(declared));
  }
  out.return_type = CsdlReturnType{std::string(function.return_type), false, true};
  out.annotations = core_description_annotations(function.description);
  return out;
}

constexpr std::string_view validate_description =
    "Runs the static validators (and, later, the rules) over a record as the save it stands for would, and writes "
    "nothing: 204 when it passes, the save's 400 when it does not. Mode is `full` (default) or `partial`";
constexpr std::string_view delete_preview_description =
    "What a DELETE of this entity would remove: for each set it touches (the entity's own, its owned children at any "
    "depth, its hierarchy descendants where a cascade is declared) the count and the keys (at most 1000 per set; "
    "Truncated beyond). Walks under the caller's row restrictions and changes nothing; 403 if the delete would reach "
    "a row the caller cannot see; a set that refuses deletes is listed with its reason in Refused";

}  // namespace

const std::array<OwnFilterFunction, 6> own_filter_functions = {{
    {"icontains", {{{"Property", "Edm.String"}, {"Value", "Edm.String"}}}, 2, "Edm.Boolean",
     "Whether the property contains the value, case-insensitively under the column's collation (SQLite: ASCII case); "
     "null on a null operand",
     0, true},
    {"istartswith", {{{"Property", "Edm.String"}, {"Value", "Edm.String"}}}, 2, "Edm.Boolean",
     "Whether the property starts with the value, case-insensitively under the column's collation (SQLite: ASCII "
     "case); null on a null operand",
     1, true},
    {"iendswith", {{{"Property", "Edm.String"}, {"Value", "Edm.String"}}}, 2, "Edm.Boolean",
     "Whether the property ends with the value, case-insensitively under the column's collation (SQLite: ASCII case); "
     "null on a null operand",
     2, true},
    {"like", {{{"Property", "Edm.String"}, {"Pattern", "Edm.String"}}}, 2, "Edm.Boolean",
     "SQL LIKE by code point: % any run, _ one character, backslash escapes", 3, false},
    {"ilike", {{{"Property", "Edm.String"}, {"Pattern", "Edm.String"}}}, 2, "Edm.Boolean",
     "SQL LIKE, case-insensitively under the column's collation: % any run, _ one character, backslash escapes", 4,
     true},
    {"regexp", {{{"Property", "Edm.String"}, {"Pattern", "Edm.String"}, {"CaseInsensitive", "Edm.Boolean", true}}}, 3,
     "Edm.Boolean", "Unanchored PCRE search; CaseInsensitive (default false) ignores case", 5, false},
}};

CsdlDocument build_own_vocabulary() {
  CsdlDocument document;
  document.references.push_back(vocabulary_reference("Org.OData.Core.V1", "Core"));
  document.schema.namespace_name = std::string(own_vocabulary_namespace);
  document.schema.alias = std::string(own_vocabulary_alias);
  document.schema.complex_types = own_complex_types();
  for (const auto& function : own_filter_functions) document.schema.operations.push_back(filter_function(function));
  // The bound operations every keyed set offers are declared here once rather than per service.
  for (const auto& operation : catalog::own_vocabulary_operations()) {
    const auto text = operation.name == "DeletePreview" ? delete_preview_description : validate_description;
    document.schema.operations.push_back(bound_operation_declaration(
        operation, "Edm.EntityType", core_description_annotations(text), own_vocabulary_namespace, operation.name));
  }
  for (auto& [name, term] : own_vocabulary_terms()) document.schema.terms.push_back(std::move(term));
  return document;
}

}  // namespace vorel::metadata
