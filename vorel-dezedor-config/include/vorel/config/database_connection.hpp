#pragma once
// How a database is reached once its secrets are read, and the texts that describe a database's
// settings without ever carrying those secrets.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <vorel/config/database_section.hpp>

namespace vorel::config {

/// A connection given as one text: a URL, or for the file databases a path or `:memory:`.
struct ConnectionUrl {
  std::string url;     // may carry a password: never logged
  std::string source;  // where it came from, "$NAME" or the file's path: safe to show
};

/// A connection given by its parts.
struct ConnectionParts {
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> user;
  std::optional<std::string> password;         // never logged
  std::optional<std::string> password_source;  // "$NAME" or the file's path: safe to show
  std::optional<std::string> database;
};

/// A resolved connection; monostate when the entry names none.
using ResolvedConnection = std::variant<std::monostate, ConnectionUrl, ConnectionParts>;

/// Reads the connection of a database entry: `url_env`, then `url_file`, then the parts form with
/// its password from `password_env` or `password_file`. Failure texts name the variable or the
/// file, never what they hold.
[[nodiscard]] std::expected<ResolvedConnection, std::string> resolve_database_connection(
    std::string_view name, const DatabaseSection& section, const std::filesystem::path& config_dir);

/// Builds the connection URL for a kind's scheme. The result holds the password: it goes to the
/// driver and nowhere else.
[[nodiscard]] std::expected<std::string, std::string> connection_url(std::string_view name,
                                                                     const ResolvedConnection& connection,
                                                                     std::string_view scheme);

/// Describes a resolved connection for logs and messages, with where its secrets came from in
/// place of the secrets themselves.
[[nodiscard]] std::string connection_text(const ResolvedConnection& connection);

/// The full text of a database entry's settings, stable for comparing two entries. Secrets appear
/// only as the names of the variables or files that hold them.
[[nodiscard]] std::string settings_text(const DatabaseSection& section);

/// The settings text of the entry with its `changes` setting cleared.
[[nodiscard]] std::string settings_text_without_changes(const DatabaseSection& section);

}  // namespace vorel::config
