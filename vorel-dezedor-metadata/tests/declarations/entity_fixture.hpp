#pragma once
// A model build context filled the way the pipeline fills it, for the entity type tests.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include "json_text.hpp"
#include <vorel/metadata/entity_type_builder.hpp>
#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::metadata::testing {

using platform::Json;

// A context the way the pipeline fills it: every field's declared type, the keyed sources and
// the definitions as written.
struct Fixture {
  explicit Fixture(std::string_view definitions_json) : context(settings) {
    settings.namespace_name = "Shop";
    const Json list = parse_sorted(definitions_json);
    for (const Json& definition : *list.if_array()) {
      const std::string id = *definition.find("ID")->if_string();
      context.merged_definitions.emplace(id, definition);
      const Json* fields = definition.find("fields");
      if (fields == nullptr || !fields->is_array()) continue;
      for (const Json& field : *fields->if_array()) {
        const Json* name = field.is_object() ? field.find("name") : nullptr;
        if (name == nullptr || !name->is_string()) continue;
        insert_field_type(context.field_types, id, *name->if_string(), field_object_edm_type(field));
        const Json* key = field.find("primaryKey");
        if (key != nullptr && key->is_bool() && *key->as_bool()) context.keyed_sources.insert(id);
      }
    }
  }

  EntityTypeResult build(std::string_view id) {
    return build_entity_type(id, context.merged_definitions.at(std::string(id)), context);
  }

  [[nodiscard]] std::vector<std::string> diagnostics() const {
    std::vector<std::string> texts;
    for (const auto& d : context.diagnostics) {
      texts.push_back(std::string(model_diagnostic_kind_name(d.kind)) + " " + d.field.value_or("-") + ": " + d.message);
    }
    return texts;
  }

  ServiceSettings settings;
  BuildContext context;
};

}  // namespace vorel::metadata::testing
