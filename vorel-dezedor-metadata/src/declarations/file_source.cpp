#include <vorel/metadata/file_source.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <vorel/metadata/definition_values.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

// Any of these as a text makes a definition a file source.
constexpr std::array<std::string_view, 5> declaring_attributes = {"fileNameField", "fileContentsField", "fileTypeField",
                                                                  "fileFormatField", "fileVersionField"};

struct FieldSummary {
  std::string name;
  std::string type;
  std::int64_t length = 0;
  bool primary_key = false;
};

std::vector<FieldSummary> field_summaries(const Json& definition) {
  std::vector<FieldSummary> summaries;
  const Json* fields = definition.find("fields");
  if (fields == nullptr || !fields->is_array()) return summaries;
  for (const Json& field : *fields->if_array()) {
    const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
    if (name == nullptr) continue;
    const std::string* type = text_member(field, "type");
    const Json* length = field.find("length");
    summaries.push_back(FieldSummary{.name = *name,
                                     .type = type != nullptr ? *type : "text",
                                     .length = length != nullptr ? integer_value(*length).value_or(0) : 0,
                                     .primary_key = is_true_value(field.find("primaryKey"))});
  }
  return summaries;
}

class Roles {
 public:
  Roles(const Json& definition, const std::vector<FieldSummary>& fields) : definition_(definition), fields_(fields) {}

  [[nodiscard]] const FieldSummary* named(std::string_view name) const {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const FieldSummary& f) { return f.name == name; });
    return found != fields_.end() ? &*found : nullptr;
  }
  [[nodiscard]] const FieldSummary* first_of_type(std::initializer_list<std::string_view> types) const {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const FieldSummary& f) {
      return std::find(types.begin(), types.end(), f.type) != types.end();
    });
    return found != fields_.end() ? &*found : nullptr;
  }
  // The attribute's text when it is one (whether or not it names a field), else the first field
  // of the fallback names; an attribute naming no field leaves the role without a field.
  [[nodiscard]] std::optional<std::string> resolve(std::string_view attribute,
                                                   std::initializer_list<std::string_view> fallbacks) const {
    if (const std::string* written = text_member(definition_, attribute)) return *written;
    for (const std::string_view fallback : fallbacks) {
      if (named(fallback) != nullptr) return std::string(fallback);
    }
    return std::nullopt;
  }
  [[nodiscard]] std::optional<ir::SharedText> kept(const std::optional<std::string>& name) const {
    if (!name || named(*name) == nullptr) return std::nullopt;
    return ir::SharedText(*name);
  }

 private:
  const Json& definition_;
  const std::vector<FieldSummary>& fields_;
};

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

std::optional<FileSourceSet> read_file_source(const Json& definition) {
  if (!definition.is_object()) return std::nullopt;
  const std::vector<FieldSummary> fields = field_summaries(definition);
  const Roles roles(definition, fields);

  const bool declared = std::any_of(declaring_attributes.begin(), declaring_attributes.end(), [&](std::string_view attribute) {
    return text_member(definition, attribute) != nullptr;
  });
  if (!declared && (roles.named("fileName") == nullptr || roles.named("fileContents") == nullptr)) return std::nullopt;

  const FieldSummary* sole_key = nullptr;
  if (std::count_if(fields.begin(), fields.end(), [](const FieldSummary& f) { return f.primary_key; }) == 1) {
    sole_key = &*std::find_if(fields.begin(), fields.end(), [](const FieldSummary& f) { return f.primary_key; });
  }

  FileSourceSet set;
  set.type_field = roles.kept(roles.resolve("fileTypeField", {"fileType"}));
  set.format_field = roles.kept(roles.resolve("fileFormatField", {"fileFormat"}));
  set.tenant_field = roles.kept(roles.resolve("tenantIdField", {"tenantId"}));
  set.size_field = roles.kept(roles.resolve("fileSizeField", {"fileSize"}));

  std::optional<std::string> name = roles.resolve("fileNameField", {"fileName", "name", "title"});
  if (!name && sole_key != nullptr && sole_key->type == "text") name = sole_key->name;
  if (!name) name = "fileName";

  std::optional<std::string> contents = roles.resolve("fileContentsField", {"fileContents", "contents"});
  if (!contents) {
    if (const FieldSummary* binary = roles.first_of_type({"blob", "imageFile", "binary"})) contents = binary->name;
  }
  if (!contents) {
    // The longest text field that plays no other role; the first of equal length wins.
    const FieldSummary* longest = nullptr;
    for (const FieldSummary& field : fields) {
      if (field.type != "text" || field.length <= 0 || field.name == *name) continue;
      const auto plays = [&](const std::optional<ir::SharedText>& role) { return role && role->view() == field.name; };
      if (plays(set.type_field) || plays(set.format_field) || plays(set.tenant_field)) continue;
      if (longest == nullptr || field.length > longest->length) longest = &field;
    }
    if (longest != nullptr) contents = longest->name;
  }
  if (!contents) contents = "fileContents";

  std::optional<std::string> last_modified = roles.resolve("fileLastModifiedField", {"fileLastModified"});
  if (!last_modified) {
    if (const FieldSummary* stamp = roles.first_of_type({"modifierTimestamp"})) last_modified = stamp->name;
  }
  set.last_modified_field = roles.kept(last_modified);

  if (const std::string* version = text_member(definition, "fileVersionField")) {
    const FieldSummary* field = roles.named(*version);
    if (field != nullptr &&
        (field->type == "modifierTimestamp" || field->type == "creatorTimestamp" || field->type == "datetime")) {
      set.version_field = ir::SharedText(*version);
    }
  }

  const Json* max_versions = definition.find("maxFileVersions");
  const auto versions = max_versions != nullptr ? integer_value(*max_versions) : std::nullopt;
  set.max_versions = versions && *versions > 0 ? *versions : 20;

  if (const std::string* extensions = text_member(definition, "fileSourceExtensionFields")) {
    for (const std::string_view piece : split_any(*extensions, " |:;,")) {
      if (roles.named(piece) != nullptr) set.extension_fields.emplace_back(piece);
    }
  }

  if (roles.named(*name) == nullptr || roles.named(*contents) == nullptr) return std::nullopt;
  set.name_field = ir::SharedText(*name);
  set.contents_field = ir::SharedText(*contents);
  return set;
}

}  // namespace vorel::metadata
