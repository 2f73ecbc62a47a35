#pragma once
// The serving mode's command line.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorel::server {

/// What the serving mode (and the `openapi` command) was asked to do.
struct ServeOptions {
  std::string config;
  std::string output = "openapi.json";
  std::optional<std::string> listen;
  std::optional<std::string> public_url;
  std::optional<std::string> language;
  std::optional<std::string> service;
  bool check = false;
  bool openapi = false;
};

/// Ends the process with this code after printing `text` (help and version to stdout, errors to stderr).
struct CommandLineExit {
  int code = 0;
  std::string text;
};

/// Parses the arguments after the program name.
[[nodiscard]] std::variant<ServeOptions, CommandLineExit> parse_command_line(const std::vector<std::string>& args);

}  // namespace vorel::server
