#pragma once
// Which files of a `datasources` directory are definition files, and in what order they are read.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::config {

/// True when a file name ends in `.ds.xml`, `.ds.yaml` or `.ds.yml` (case counts).
[[nodiscard]] bool is_definition_file_name(std::string_view name);

/// Returns the definition files directly inside `directory`, sorted by path. Fails with
/// "<path>: <reason>" when the directory cannot be listed and with
/// "<path>: no .ds.xml or .ds.yaml files" when it holds none.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> discover_definition_files(
    const std::filesystem::path& directory);

}  // namespace vorel::config
