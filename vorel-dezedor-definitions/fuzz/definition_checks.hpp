#pragma once
// What holds for every definition a reader accepts, whatever the file form.
#include <string>

#include <vorel/definitions/definition.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

namespace vorel::definitions::fuzz {

/// Aborts unless `value` written as JSON reads back equal, which also proves its strings UTF-8.
inline void check_json_round_trip(const platform::Json& value) {
  using platform::testing::fuzz_require;
  const std::string written = platform::to_json_text(value);
  const auto reread = platform::parse_json(written, {.max_depth = 100000});
  fuzz_require(reread.has_value(), "written definition is valid JSON");
  fuzz_require(*reread == value, "written definition reads back equal");
}

inline void check_definition(const DataSourceDefinition& definition) {
  using platform::testing::fuzz_require;
  check_json_round_trip(definition.object);
  const platform::Json* id = definition.object.find("id");
  if (id == nullptr) id = definition.object.find("ID");
  fuzz_require(id != nullptr && id->if_string() != nullptr && *id->if_string() == definition.id,
               "id is the object's text id");
  const platform::Json* fields = definition.object.find("fields");
  const platform::JsonArray* elements = fields != nullptr ? fields->if_array() : nullptr;
  fuzz_require(definition.fields.size() == (elements != nullptr ? elements->size() : 0),
               "one typed field per fields element");
  for (std::size_t i = 0; i < definition.fields.size(); ++i) {
    const TypedField& field = definition.fields[i];
    fuzz_require(field.object == (*elements)[i], "typed field holds its element");
    const platform::Json* name = field.object.find("name");
    const std::string* name_text = name != nullptr ? name->if_string() : nullptr;
    fuzz_require(field.name == (name_text != nullptr ? *name_text : std::string()), "field name is its text name");
  }
}

}  // namespace vorel::definitions::fuzz
