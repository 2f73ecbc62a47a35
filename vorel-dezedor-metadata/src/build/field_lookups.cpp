#include <vorel/metadata/field_lookups.hpp>

#include <set>

#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

const platform::JsonArray* fields_of(const Json& definition) {
  const Json* fields = definition.find("fields");
  return fields != nullptr ? fields->if_array() : nullptr;
}

const Json* field_named(const Json& definition, std::string_view name) {
  const platform::JsonArray* fields = fields_of(definition);
  if (fields == nullptr) return nullptr;
  for (const Json& field : *fields) {
    const std::string* field_name = field.is_object() ? text_member(field, "name") : nullptr;
    if (field_name != nullptr && *field_name == name) return &field;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> key_field_names(const Json& definition) {
  std::vector<std::string> names;
  const platform::JsonArray* fields = fields_of(definition);
  if (fields == nullptr) return names;
  for (const Json& field : *fields) {
    if (!field.is_object() || !is_true_value(field.find("primaryKey"))) continue;
    if (const std::string* name = text_member(field, "name")) names.push_back(*name);
  }
  return names;
}

namespace {

template <class FindField>
std::optional<std::string> inherited_text_setting(const DefinitionSet& merged, std::string_view id, const Json& field,
                                                  std::string_view key, const FindField& find_field) {
  if (const std::string* own = field.is_object() ? text_member(field, key) : nullptr) return *own;
  const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
  if (name == nullptr) return std::nullopt;
  std::set<std::string, std::less<>> visited;
  std::string current(id);
  while (visited.insert(current).second) {
    const auto definition = merged.find(current);
    if (definition == merged.end()) break;
    if (const Json* inherited = find_field(definition->first, definition->second, *name)) {
      if (const std::string* value = text_member(*inherited, key)) return *value;
    }
    const std::string* parent = text_member(definition->second, "inheritsFrom");
    if (parent == nullptr) break;
    current = *parent;
  }
  return std::nullopt;
}

}  // namespace

FieldIndex::FieldIndex(const DefinitionSet& definitions) {
  for (const auto& [id, definition] : definitions) {
    auto& by_name = fields_[id];
    const platform::JsonArray* fields = fields_of(definition);
    if (fields == nullptr) continue;
    by_name.reserve(fields->size());
    for (const Json& field : *fields) {
      const std::string* field_name = field.is_object() ? text_member(field, "name") : nullptr;
      if (field_name != nullptr) by_name.try_emplace(*field_name, &field);
    }
  }
}

const Json* FieldIndex::find(std::string_view id, std::string_view name) const {
  const auto definition = fields_.find(id);
  if (definition == fields_.end()) return nullptr;
  const auto field = definition->second.find(name);
  return field == definition->second.end() ? nullptr : field->second;
}

std::optional<std::string> field_text_setting(const DefinitionSet& merged, std::string_view id, const Json& field,
                                              std::string_view key) {
  return inherited_text_setting(merged, id, field, key, [](std::string_view, const Json& definition, std::string_view name) {
    return field_named(definition, name);
  });
}

InheritedFieldSettings::InheritedFieldSettings(const DefinitionSet& merged) : merged_(merged), fields_(merged) {}

std::optional<std::string> InheritedFieldSettings::find(std::string_view id, const Json& field, std::string_view key) {
  if (const std::string* own = field.is_object() ? text_member(field, key) : nullptr) return *own;
  const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
  if (name == nullptr) return std::nullopt;
  const auto memo_key = [&](std::string_view definition) {
    std::string text;
    text.reserve(definition.size() + name->size() + key.size() + 2);
    text.append(definition).push_back('\0');
    text.append(*name).push_back('\0');
    text.append(key);
    return text;
  };
  // Walk the chain until a definition answers or one is known already; then every definition on
  // the way gets the first answer at or after it.
  std::vector<std::pair<std::string_view, std::optional<std::string>>> path;  // (id, its own field's text)
  std::set<std::string_view, std::less<>> visited;
  std::optional<std::string> tail;
  bool cycle = false;
  std::string_view current = id;
  for (;;) {
    if (!visited.insert(current).second) {
      cycle = true;
      break;
    }
    if (const auto known = inherited_.find(memo_key(current)); known != inherited_.end()) {
      tail = known->second;
      break;
    }
    const auto definition = merged_.find(current);
    if (definition == merged_.end()) break;
    std::optional<std::string> value;
    if (const Json* inherited = fields_.find(definition->first, *name)) {
      if (const std::string* text = text_member(*inherited, key)) value = *text;
    }
    path.emplace_back(definition->first, std::move(value));
    if (path.back().second) break;
    const std::string* parent = text_member(definition->second, "inheritsFrom");
    if (parent == nullptr) break;
    current = *parent;
  }
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    if (step->second) tail = step->second;
    // Along a cycle the first answer depends on where the walk started: nothing is kept then.
    if (!cycle) inherited_.insert_or_assign(memo_key(step->first), tail);
  }
  return tail;
}

std::optional<std::string_view> include_target_type(const DefinitionSet& published, const DefinitionSet& merged,
                                                    std::string_view reference) {
  const std::size_t last_dot = reference.rfind('.');
  if (last_dot == std::string_view::npos) return std::nullopt;
  const std::string_view field = reference.substr(last_dot + 1);
  std::string_view source = reference.substr(0, last_dot);
  if (const std::size_t dot = source.rfind('.'); dot != std::string_view::npos) source.remove_prefix(dot + 1);
  const Json* definition = nullptr;
  if (const auto found = published.find(source); found != published.end()) {
    definition = &found->second;
  } else if (const auto inherited = merged.find(source); inherited != merged.end()) {
    definition = &inherited->second;
  }
  if (definition == nullptr) return std::nullopt;
  const Json* target = field_named(*definition, field);
  const std::string* type = target != nullptr ? text_member(*target, "type") : nullptr;
  if (type == nullptr) return std::nullopt;
  return edm_type_of_field_type(*type);
}

std::vector<WidenedForeignKey> foreign_key_widening(const DefinitionSet& published, const FieldTypeTable& types) {
  std::vector<WidenedForeignKey> widened;
  for (const auto& [id, definition] : published) {
    const platform::JsonArray* fields = fields_of(definition);
    if (fields == nullptr) continue;
    for (const Json& field : *fields) {
      const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
      const std::string* foreign_key = name != nullptr ? text_member(field, "foreignKey") : nullptr;
      if (foreign_key == nullptr) continue;
      const std::size_t dot = foreign_key->find('.');
      const std::string_view target_source =
          dot == std::string::npos ? std::string_view(id) : std::string_view(*foreign_key).substr(0, dot);
      const std::string_view target_field =
          dot == std::string::npos ? std::string_view(*foreign_key) : std::string_view(*foreign_key).substr(dot + 1);
      const std::string* own_type = find_field_type(types, id, *name);
      const std::string* target_type = find_field_type(types, target_source, target_field);
      if (own_type != nullptr && *own_type == "Edm.Int32" && target_type != nullptr && *target_type == "Edm.Int64") {
        widened.push_back({.data_source = id, .field = *name, .edm_type = "Edm.Int64"});
      }
    }
  }
  return widened;
}

}  // namespace vorel::metadata
