#include "app/script_libraries.hpp"

namespace vorel::server {

std::expected<ScriptLibraries, std::string> compile_script_libraries(const config::LibrariesSection& libraries,
                                                                     const std::filesystem::path& config_dir,
                                                                     const LibraryCompiler& compile) {
  if (!libraries.dir && libraries.modules.empty()) return ScriptLibraries{};
  auto modules = config::collect_library_modules(libraries, config_dir);
  if (!modules) return std::unexpected(std::move(modules.error()));
  ScriptLibraries result{.modules = std::move(*modules)};
  if (!compile) return result;
  if (auto compiled = compile(result.modules); !compiled) return std::unexpected(std::move(compiled.error()));
  result.compiled = true;
  return result;
}

}  // namespace vorel::server
