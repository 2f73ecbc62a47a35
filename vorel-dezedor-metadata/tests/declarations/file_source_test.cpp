#include <vorel/metadata/file_source.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

using testing::parse;

std::string role(const std::optional<ir::SharedText>& field) { return field ? std::string(field->view()) : "-"; }

// name, contents, type, format, tenant, last modified, size, version, max versions, extensions.
std::string roles_text(const std::optional<FileSourceSet>& set) {
  if (!set) return "none";
  std::string text = std::string(set->name_field.view()) + " " + std::string(set->contents_field.view()) + " " +
                     role(set->type_field) + " " + role(set->format_field) + " " + role(set->tenant_field) + " " +
                     role(set->last_modified_field) + " " + role(set->size_field) + " " + role(set->version_field) +
                     " " + std::to_string(set->max_versions);
  for (const auto& extension : set->extension_fields) text += " +" + std::string(extension.view());
  return text;
}

TEST(ReadFileSource, ResolvesEachRoleOrRefuses) {
  struct Case {
    std::string_view definition;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 20"},
      {R"({"fields": [{"name": "name"}, {"name": "fileContents"}]})", "none"},
      {R"({"fileNameField": "missing", "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "none"},
      {R"({"fileTypeField": "kind", "fields": [{"name": "title"}, {"name": "data", "type": "blob"}, {"name": "kind"}]})",
       "title data kind - - - - - 20"},
      {R"({"fileTypeField": 5, "fileFormatField": "f", "fields": [{"name": "fileName"}, {"name": "fileContents"}, {"name": "fileType"}, {"name": "f"}]})",
       "fileName fileContents fileType f - - - - 20"},
      {R"({"fileFormatField": "x", "fields": [{"name": "key", "primaryKey": true}, {"name": "body", "type": "text", "length": 10}]})",
       "key body - - - - - - 20"},
      {R"({"fileFormatField": "x", "fields": [{"name": "fileName"}, {"name": "a", "type": "text", "length": 2000}, {"name": "b", "type": "text", "length": 4000}]})",
       "fileName b - - - - - - 20"},
      {R"({"fileFormatField": "x", "fields": [{"name": "fileName"}, {"name": "a", "type": "text", "length": 4000}, {"name": "b", "length": "4000"}]})",
       "fileName a - - - - - - 20"},
      {R"({"fileFormatField": "x", "fields": [{"name": "fileName", "length": 9000}, {"name": "a", "type": "text", "length": 0}]})",
       "none"},
      {R"({"maxFileVersions": " 7 ", "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 7"},
      {R"({"maxFileVersions": 7, "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 7"},
      {R"({"maxFileVersions": 0, "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 20"},
      {R"({"maxFileVersions": -3, "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 20"},
      {R"({"maxFileVersions": "x", "fields": [{"name": "fileName"}, {"name": "fileContents"}]})", "fileName fileContents - - - - - - 20"},
      {R"({"fileVersionField": "v", "fields": [{"name": "fileName"}, {"name": "fileContents"}, {"name": "v", "type": "date"}]})",
       "fileName fileContents - - - - - - 20"},
      {R"({"fileVersionField": "v", "fields": [{"name": "fileName"}, {"name": "fileContents"}, {"name": "v", "type": "datetime"}, {"name": "m", "type": "modifierTimestamp"}, {"name": "tenantId"}, {"name": "fileSize"}]})",
       "fileName fileContents - - tenantId m fileSize v 20"},
      {R"({"fileSourceExtensionFields": "a|nope;b", "fields": [{"name": "fileName"}, {"name": "fileContents"}, {"name": "a"}, {"name": "b"}]})",
       "fileName fileContents - - - - - - 20 +a +b"},
      {R"("not an object")", "none"},
  };
  for (const auto& [definition, expected] : cases) {
    SCOPED_TRACE(definition);
    EXPECT_EQ(roles_text(read_file_source(parse(definition))), expected);
  }
}

}  // namespace
}  // namespace vorel::metadata
