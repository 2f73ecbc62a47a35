#pragma once
// Resolution of a service's definitions as one set: include completion along `inheritsFrom`
// views, and the display, audit and file field completions. Everything here only adds
// members that a definition leaves out.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/definitions/definition.hpp>

namespace vorel::definitions {

/// Completes the includes of every definition in place and returns the names of DataSources
/// that the set refers to but does not hold, sorted by bytes, without repeats.
[[nodiscard]] std::vector<std::string> resolve_definitions(std::vector<DataSourceDefinition>& definitions);

/// Returns the first object element of `fields` whose text `name` equals `name`, or nullptr.
[[nodiscard]] const platform::Json* find_field_by_name(const platform::Json& fields, std::string_view name);

/// Returns the DataSource part (text before the first ".") of every text `foreignKey`, in field order.
[[nodiscard]] std::vector<std::string> foreign_key_targets(const platform::Json& fields);

using DefinitionPass = std::function<void(platform::Json& object)>;

/// Runs `pass` on the definition's object, then rebuilds the record from it; when no record can
/// be built the old one stays, holding the object as the pass left it.
void apply_definition_pass(DataSourceDefinition& definition, const DefinitionPass& pass);

/// Gives a field whose `displayField` names an included field its `foreignDisplayField` and
/// `useLocalDisplayFieldValue`.
void complete_display_fields(platform::Json& object);

/// Hides and locks audit fields, fields with `valueOperation` or `tableName`, and the file
/// name, size and date fields of binary fields; stops filtering on `stringInBrowser` fields.
void complete_audit_and_file_fields(platform::Json& object);

}  // namespace vorel::definitions
