#pragma once
// The application build's script-library step: gathers the libraries that `libraries` declares
// and hands them to the script host for compiling.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vorel/config/library_modules.hpp>

namespace vorel::server {

/// Compiles the gathered libraries; the script host provides it. The error is the compiler's
/// text.
using LibraryCompiler = std::function<std::expected<void, std::string>(const std::vector<config::LibraryModule>& modules)>;

/// The libraries gathered for scripts, and whether a script host compiled them.
struct ScriptLibraries {
  std::vector<config::LibraryModule> modules;  // in ascending byte order of the names
  bool compiled = false;
};

/// Gathers the declared libraries and compiles them with `compile`; nothing is gathered when
/// `libraries` declares none. An empty `compile` leaves them gathered but uncompiled: this build
/// has no script host yet. Any failure is the one message.
[[nodiscard]] std::expected<ScriptLibraries, std::string> compile_script_libraries(
    const config::LibrariesSection& libraries, const std::filesystem::path& config_dir, const LibraryCompiler& compile = {});

}  // namespace vorel::server
