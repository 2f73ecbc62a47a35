#pragma once
// The application build's checks of `reactions` and the settings each reaction starts with.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/config.hpp>
#include <vorel/config/durations.hpp>
#include <vorel/config/files_connections.hpp>
#include <vorel/config/library_modules.hpp>
#include <vorel/config/script_limits.hpp>

namespace vorel::config {

struct ReactionSettings {
  std::string name;
  std::string service;
  std::string files;
  std::vector<std::string> paths;  // empty: every file of the connection
  ConfigDuration settle{0, 250000000};
  ConfigDuration reconcile{60, 0};
  std::filesystem::path script;  // joined onto the configuration's directory
  ScriptDeclaration declaration;
  std::string function;
  ConfigDuration timeout{600, 0};
  std::uint64_t recycle_after = 10000;
  std::optional<std::string> user;
  std::vector<std::string> roles;  // sorted byte by byte, each once
  std::vector<LibraryModule> libraries;
};

/// One connection whose changes are watched: by native events, by polling, or both.
struct FilesWatch {
  std::string connection;
  std::filesystem::path root;
  bool watch = false;
  std::optional<ConfigDuration> poll;
};

enum class ReactionState : std::uint8_t { prepared, started, not_started, stopped };

/// What the runtime reports about one reaction; shared with whoever shows it.
struct ReactionStatus {
  std::atomic<ReactionState> state{ReactionState::prepared};
};

struct PreparedReactions {
  std::vector<ReactionSettings> reactions;  // in name order
  std::vector<FilesWatch> watches;          // in connection name order
  std::map<std::string, std::shared_ptr<ReactionStatus>> statuses;
};

/// Compiles a reaction's script source with the libraries; the script host provides it. The
/// error is the compiler's text.
using ReactionCompiler = std::function<std::expected<void, std::string>(
    const ReactionSettings& reaction, std::string_view source)>;

/// Checks every reaction in name order against the declared connections and the services and
/// stops at the first failure; `libraries` are the modules the application build gathered from
/// the `libraries` section. The script file is always read; an empty `compile` leaves it
/// uncompiled (no script host in this build).
[[nodiscard]] std::expected<PreparedReactions, std::string> prepare_reactions(
    const Config& config, const FilesConnections& connections, std::span<const LibraryModule> libraries,
    const ReactionCompiler& compile = {});

}  // namespace vorel::config
