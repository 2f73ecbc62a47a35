#pragma once
// Data sources that store files: which property plays which file role.
#include <cstdint>
#include <optional>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Every role names a field of the definition.
struct FileSourceSet {
  std::vector<ir::SharedText> extension_fields;
  ir::SharedText name_field;
  ir::SharedText contents_field;
  std::optional<ir::SharedText> type_field;
  std::optional<ir::SharedText> format_field;
  std::optional<ir::SharedText> tenant_field;
  std::optional<ir::SharedText> last_modified_field;
  std::optional<ir::SharedText> size_field;
  std::optional<ir::SharedText> version_field;
  std::int64_t max_versions = 20;
  friend bool operator==(const FileSourceSet&, const FileSourceSet&) = default;
};

/// Returns the file roles of a definition that declares file attributes or has fields named
/// "fileName" and "fileContents"; nothing when it is no file source or a name or contents role
/// names no field.
[[nodiscard]] std::optional<FileSourceSet> read_file_source(const platform::Json& definition);

}  // namespace vorel::metadata
