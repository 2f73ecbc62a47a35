#include <vorel/config/reactions.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <vorel/platform/log.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view log_target = "vorel_dezedor_server::reactions";

ConfigDuration from_milliseconds(std::uint64_t ms) {
  return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1000000)};
}

std::string key_path(const std::string& name, std::string_view key) {
  return fmt::format("reactions.{}.{}", name, key);
}

std::string joined_names(const FilesConnections& connections) {
  std::string names;
  for (const auto& [name, connection] : connections) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// The file name must have a dot that is not its first character, and `ts` after the last one.
bool is_typescript_file(const fs::path& path) {
  const std::string file_name = path.filename().string();
  if (file_name.empty() || file_name == "..") return false;
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string::npos && dot != 0 && file_name.substr(dot + 1) == "ts";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::expected<std::string, std::string> read_script(const fs::path& path) {
  std::error_code kind_error;
  if (fs::is_directory(path, kind_error)) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(EISDIR)));
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::expected<std::string, std::string> choose_service(const Config& config, const std::string& name,
                                                       const ReactionSection& reaction) {
  if (!reaction.service) {
    if (config.services.size() != 1) {
      return std::unexpected(fmt::format("{}: name the service (there are several)", key_path(name, "service")));
    }
    return config.services.begin()->first;
  }
  if (!config.services.contains(*reaction.service)) {
    return std::unexpected(fmt::format("{}: no service `{}`", key_path(name, "service"), *reaction.service));
  }
  return *reaction.service;
}

std::expected<ReactionSettings, std::string> check_reaction(const Config& config, const FilesConnections& connections,
                                                            const ScriptLimits& ceilings, const std::string& name,
                                                            const ReactionSection& reaction) {
  ReactionSettings settings{.name = name};
  if (!connections.contains(reaction.on.files)) {
    return std::unexpected(fmt::format("{}: no files connection `{}` (configured: {})", key_path(name, "on.files"),
                                       reaction.on.files, joined_names(connections)));
  }
  settings.files = reaction.on.files;
  auto service = choose_service(config, name, reaction);
  if (!service) return std::unexpected(std::move(service.error()));
  settings.service = std::move(*service);
  if (!reaction.as && !config.services.at(settings.service).fully_open()) {
    return std::unexpected(fmt::format(
        "{}: service `{}` is not fully open (security.default is not `open`, or a set declares a rule), so the "
        "reaction needs an explicit `as:` ({{user, roles}}) to say who it acts as",
        key_path(name, "as"), settings.service));
  }
  settings.script = config.config_dir / reaction.run.script;
  if (!is_typescript_file(settings.script)) {
    return std::unexpected(
        fmt::format("{}: `{}` is not a .ts file (a reaction is a TypeScript script: it keeps a live instance)",
                    key_path(name, "run.script"), reaction.run.script));
  }

  platform::JsonObject declared;
  declared.push_back("file", platform::Json(reaction.run.script));
  if (reaction.run.limits) declared.push_back("limits", *reaction.run.limits);
  const std::string label = fmt::format("reaction {}", name);
  auto declaration =
      parse_script_declaration({.name = label, .roles_allowed = false, .language = ScriptLanguage::typescript},
                               platform::Json(std::move(declared)), config.config_dir, ceilings);
  if (!declaration) {
    std::string message = std::move(declaration.error());
    replace_all(message, fmt::format("DataSource `{}`: script", label), "script");
    return std::unexpected(fmt::format("reactions.{}.run: {}", name, message));
  }
  for (const auto& warning : declaration->warnings) {
    platform::log_event(log_target, platform::LogLevel::warn, fmt::format("script: {}", warning),
                        {{"reaction", name}});
  }
  settings.declaration = std::move(*declaration);

  const FilesConnection& files = config.files.at(settings.files);
  settings.settle = from_milliseconds(files.settle_ms.value_or(250));
  settings.reconcile = from_milliseconds(files.reconcile_ms.value_or(60000));
  settings.paths = reaction.on.paths.value_or(std::vector<std::string>{});
  settings.function = reaction.run.function;
  settings.timeout = from_milliseconds(reaction.run.timeout_ms.value_or(600000));
  settings.recycle_after = reaction.run.recycle_after.value_or(10000);
  if (reaction.as) {
    settings.user = reaction.as->user;
    settings.roles = reaction.as->roles;
    std::sort(settings.roles.begin(), settings.roles.end());
    settings.roles.erase(std::unique(settings.roles.begin(), settings.roles.end()), settings.roles.end());
  }
  return settings;
}

}  // namespace

std::expected<PreparedReactions, std::string> prepare_reactions(const Config& config,
                                                                const FilesConnections& connections,
                                                                std::span<const LibraryModule> libraries,
                                                                const ReactionCompiler& compile) {
  PreparedReactions prepared;
  if (config.reactions.empty()) return prepared;
  if (connections.empty()) {
    return std::unexpected(std::string("`reactions` is set, but no `files:` connection is declared"));
  }
  auto ceilings = resolve_script_ceilings(config.scripts.ceilings);
  if (!ceilings) return std::unexpected(std::move(ceilings.error()));

  for (const auto& [name, reaction] : config.reactions) {
    auto settings = check_reaction(config, connections, *ceilings, name, reaction);
    if (!settings) return std::unexpected(std::move(settings.error()));
    settings->libraries.assign(libraries.begin(), libraries.end());
    const auto compile_failure = [&](std::string_view error) {
      return std::unexpected(fmt::format("reactions.{}.run.script {}:\n{}", name, settings->script.string(), error));
    };
    auto source = read_script(settings->script);
    if (!source) return compile_failure(source.error());
    if (compile) {
      if (auto compiled = compile(*settings, *source); !compiled) return compile_failure(compiled.error());
    }
    prepared.statuses.emplace(name, std::make_shared<ReactionStatus>());
    prepared.reactions.push_back(std::move(*settings));
  }
  for (const auto& [name, files] : config.files) {
    if (!files.watch && !files.poll_ms) continue;
    const auto connection = connections.find(name);
    if (connection == connections.end()) continue;
    prepared.watches.push_back({.connection = name,
                                .root = connection->second.root,
                                .watch = files.watch,
                                .poll = files.poll_ms ? std::optional(from_milliseconds(*files.poll_ms)) : std::nullopt});
  }
  return prepared;
}

}  // namespace vorel::config
