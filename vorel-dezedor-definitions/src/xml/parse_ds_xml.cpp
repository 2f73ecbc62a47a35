#include <vorel/definitions/parse.hpp>

#include <utility>

#include "xml/element_walk.hpp"
#include "xml/nesting_prescan.hpp"
#include "xml/xml_tree.hpp"

namespace vorel::definitions {

std::expected<DataSourceDefinition, DsxmlError> parse_ds_xml(std::string_view text) {
  if (!nesting_within(text, max_nesting_depth)) {
    return std::unexpected(DsxmlError{DsxmlError::Kind::too_deep, {}, max_nesting_depth});
  }
  auto root = read_xml_tree(text);
  if (!root) return std::unexpected(std::move(root.error()));

  platform::Json object = xml_element_to_json(*root, ElementLevel::data_source, true);
  platform::JsonObject& members = *object.if_object();
  if (members.find("fields") == nullptr) {
    members.set("fields", platform::Json(platform::JsonArray{}));
    members.sort_members_by_name();
  }
  const platform::Json* id = members.find("id");
  if (id == nullptr || !id->is_string()) return std::unexpected(DsxmlError{DsxmlError::Kind::no_id});

  auto definition = datasource_from_definition(std::move(object));
  if (!definition) {
    DsxmlError error{DsxmlError::Kind::definition};
    error.definition = std::move(definition.error());
    return std::unexpected(std::move(error));
  }
  return std::move(*definition);
}

}  // namespace vorel::definitions
