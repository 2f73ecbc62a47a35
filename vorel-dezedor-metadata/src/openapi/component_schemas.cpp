#include <vorel/catalog/codec.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

std::string string_member(const Json& value, std::string_view name) {
  const Json* found = member(value, name);
  return found != nullptr && found->is_string() ? *found->if_string() : std::string();
}

std::optional<std::string> encoding_pattern(std::string_view encoding, std::string_view stored) {
  const std::string sign = stored == "UInt128" ? "" : "-?";
  const std::size_t colon = encoding.find(':');
  if (colon == std::string_view::npos) {
    if (encoding != "decimal") return std::nullopt;
    return stored == "UInt128" ? "^(0|[1-9][0-9]*)$" : "^(0|-?[1-9][0-9]*)$";
  }
  const std::string_view word = encoding.substr(0, colon);
  if (word == "padded") return "^" + sign + "[0-9]{" + std::string(encoding.substr(colon + 1)) + "}$";
  if (word == "globalId") return std::string("^[A-Za-z0-9_-]+$");
  if (word == "recordId") {
    auto codec = catalog::Codec::parse_spec(catalog::StoredType::int64, encoding);
    if (!codec || codec->record_encoding() == nullptr) return std::nullopt;
    return "^" + std::string(codec->record_encoding()->key()) + "-[0-7][0-9A-HJKMNP-TV-Z]{12}$";
  }
  return std::nullopt;
}

NameSet owner_link_properties(const Json& navigation, const Json& target) {
  NameSet links;
  const Json* partner = member(navigation, "$Partner");
  if (partner == nullptr || !partner->is_string()) return links;
  const Json* back = member(target, *partner->if_string());
  const Json* constraint = back != nullptr ? member(*back, "$ReferentialConstraint") : nullptr;
  if (constraint == nullptr || !constraint->is_object()) return links;
  for (const platform::JsonMember& pair : *constraint->if_object()) links.insert(pair.name);
  return links;
}

}  // namespace

Json type_definition_schema(std::string_view name, const Json& definition) {
  JsonObject underlying;
  const Json* type = member(definition, "$UnderlyingType");
  underlying.set("$Type", type != nullptr ? *type : Json(nullptr));
  if (const Json* length = member(definition, "$MaxLength")) underlying.set("$MaxLength", *length);
  Json schema = edm_type_schema(Json(std::move(underlying)), false);
  const std::size_t dot = name.rfind('.');
  set_member(schema, "format", Json(dot == std::string_view::npos ? name : name.substr(dot + 1)));
  apply_descriptions(definition, schema);

  const Json* own = member(schema, "description");
  const std::string description = own != nullptr && own->is_string() ? *own->if_string() : std::string();
  const std::string stored = string_member(definition, "@VorelData.StoredType");
  const std::string encoding = string_member(definition, "@VorelData.Encoding");
  const std::string text = description + " Encoded string storing " + stored + " using " + encoding + ".";
  set_member(schema, "description", Json(std::string(platform::trim_unicode_space(text))));
  if (auto pattern = encoding_pattern(encoding, stored)) set_member(schema, "pattern", Json(std::move(*pattern)));
  return schema;
}

void publish_type_schemas(const TypeSelection& selection, MemberMap& schemas) {
  for (const auto& [name, type] : selection.type_index) {
    const Json* kind = member(type, "$Kind");
    const std::string kind_text = kind != nullptr && kind->is_string() ? *kind->if_string() : std::string();
    if (kind_text == "TypeDefinition") {
      schemas.insert_or_assign(name, type_definition_schema(name, type));
      continue;
    }
    const SchemaVariant plain = kind_text == "ComplexType" && selection.payload_types.contains(name)
                                    ? SchemaVariant::whole_value
                                    : SchemaVariant::read;
    schemas.insert_or_assign(name, structured_type_schema(selection, name, type, plain, std::nullopt));
    schemas.insert_or_assign(name + "-create", structured_type_schema(selection, name, type, SchemaVariant::create, std::nullopt));
    schemas.insert_or_assign(name + "-update", structured_type_schema(selection, name, type, SchemaVariant::update, std::nullopt));
  }
  for (const auto& [name, type] : selection.type_index) {
    const JsonObject* members = type.if_object();
    if (members == nullptr) continue;
    for (const platform::JsonMember& entry : *members) {
      if (!is_element_name(entry.name)) continue;
      const std::optional<std::string> target =
          owned_navigation_target(selection.type_index, selection.hidden_types, entry.value);
      if (!target) continue;
      const Json& child = selection.type_index.at(*target);
      const std::optional<NameSet> links = owner_link_properties(entry.value, child);
      const std::string prefix = name + "." + entry.name + "-";
      schemas.insert_or_assign(prefix + "create", structured_type_schema(selection, *target, child, SchemaVariant::create, links));
      schemas.insert_or_assign(prefix + "update",
                  structured_type_schema(selection, *target, child, SchemaVariant::keyed_update, links));
      schemas.insert_or_assign(prefix + "delta", structured_type_schema(selection, *target, child, SchemaVariant::update, links));
      schemas.insert_or_assign(prefix + "entry", delta_entry_schema(selection.type_index, name, entry.name, *target));
    }
  }
}

}  // namespace vorel::metadata::openapi
