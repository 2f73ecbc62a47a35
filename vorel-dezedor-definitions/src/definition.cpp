#include <vorel/definitions/definition.hpp>

#include <fmt/format.h>

namespace vorel::definitions {

std::string to_text(const DefinitionError& error) {
  switch (error.kind) {
    case DefinitionError::Kind::yaml:
      return fmt::format("yaml parse error: {}", error.message);
    case DefinitionError::Kind::missing_id:
      break;
  }
  return "DataSource definition missing `id`";
}

std::expected<DataSourceDefinition, DefinitionError> datasource_from_definition(platform::Json object) {
  const DefinitionError missing{DefinitionError::Kind::missing_id, {}};
  if (!object.is_object()) return std::unexpected(missing);
  const platform::Json* id = object.find("id");
  if (id == nullptr) id = object.find("ID");
  if (id == nullptr || !id->is_string()) return std::unexpected(missing);

  DataSourceDefinition definition;
  definition.id = *id->if_string();
  if (const platform::Json* constructor = object.find("constructor"); constructor && constructor->is_string()) {
    definition.constructor = *constructor->if_string();
  }
  if (const platform::Json* fields = object.find("fields"); fields && fields->is_array()) {
    for (const platform::Json& element : *fields->if_array()) {
      TypedField field;
      if (const platform::Json* name = element.find("name"); name && name->is_string()) field.name = *name->if_string();
      if (const platform::Json* type = element.find("type"); type && type->is_string()) field.type = *type->if_string();
      field.object = element;
      definition.fields.push_back(std::move(field));
    }
  }
  definition.object = std::move(object);
  return definition;
}

}  // namespace vorel::definitions
