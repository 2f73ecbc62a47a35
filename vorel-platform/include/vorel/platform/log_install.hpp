#pragma once
// Process-wide console log: which filter text applies, and installing it once.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

struct LogSettings {
  std::string filter_text;
  LogFormat format = LogFormat::json;
};

/// Returns the first of `vorel_log_env`, `config_level` and the default filter text that is not
/// blank, trimmed of Unicode white space; an environment value that is not UTF-8 counts as unset.
[[nodiscard]] std::string choose_log_filter_text(std::optional<std::string_view> vorel_log_env,
                                                 std::optional<std::string_view> config_level);

/// Returns the filter text as above, reading `VOREL_LOG` from the environment.
[[nodiscard]] std::string choose_log_filter_text(std::optional<std::string_view> config_level);

/// Starts writing events that pass the settings' filter to standard error. A filter text that
/// does not parse is reported on standard error and replaced by the default. Only the first
/// call in a process takes effect; later calls are ignored silently. Before it, events go nowhere.
void install_console_log(const LogSettings& settings);

}  // namespace vorel::platform
