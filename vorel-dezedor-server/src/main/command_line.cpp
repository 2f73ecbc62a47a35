#include "main/command_line.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace vorel::server {
namespace {

constexpr std::string_view help_text =
    "Publishes relational databases as OData v4 services\n"
    "\n"
    "Usage: vorel-dezedor-server [OPTIONS] --config <FILE>\n"
    "\n"
    "Options:\n"
    "  -c, --config <FILE>     The YAML configuration file\n"
    "  -l, --listen <ADDR>     Listen on this address instead of the configuration's `listen`\n"
    "      --public-url <URL>  The root URL of the one service, as clients see it\n"
    "      --check             Check the configuration against the databases' catalogs, then exit\n"
    "  -h, --help              Print help\n"
    "  -V, --version           Print version\n";

constexpr std::array<std::string_view, 7> subcommands = {"scaffold", "update", "check", "changes",
                                                         "jobs",     "service", "openapi"};

CommandLineExit usage_error(std::string message) {
  return {2, fmt::format("error: {}\n\nUsage: vorel-dezedor-server [OPTIONS] --config <FILE>\n\n"
                         "For more information, try '--help'.\n",
                         message)};
}

}  // namespace

std::variant<ServeOptions, CommandLineExit> parse_command_line(const std::vector<std::string>& args) {
  if (!args.empty()) {
    for (std::string_view name : subcommands) {
      if (args.front() == name) {
        return CommandLineExit{2, fmt::format("error: the `{}` command is not available in this build\n", name)};
      }
    }
  }
  ServeOptions options;
  bool has_config = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      if (const auto equals = arg.find('='); equals != std::string_view::npos) {
        inline_value = std::string(arg.substr(equals + 1));
        arg = arg.substr(0, equals);
      }
    }
    auto take_value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto missing_value = [](std::string_view display) {
      return usage_error(fmt::format("a value is required for '{}' but none was supplied", display));
    };
    if (arg == "-h" || arg == "--help") return CommandLineExit{0, std::string(help_text)};
    if (arg == "-V" || arg == "--version") return CommandLineExit{0, "vorel-dezedor-server " VOREL_VERSION "\n"};
    if (arg == "--check") {
      options.check = true;
    } else if (arg == "-c" || arg == "--config") {
      auto value = take_value();
      if (!value) return missing_value("--config <FILE>");
      options.config = *value;
      has_config = true;
    } else if (arg == "-l" || arg == "--listen") {
      auto value = take_value();
      if (!value) return missing_value("--listen <ADDR>");
      options.listen = *value;
    } else if (arg == "--public-url") {
      auto value = take_value();
      if (!value) return missing_value("--public-url <URL>");
      options.public_url = *value;
    } else {
      return usage_error(fmt::format("unexpected argument '{}' found", arg));
    }
  }
  if (!has_config) {
    return usage_error("the following required arguments were not provided:\n  --config <FILE>");
  }
  return options;
}

}  // namespace vorel::server
