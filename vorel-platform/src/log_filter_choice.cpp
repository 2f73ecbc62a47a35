#include <cstdlib>

#include <vorel/platform/log_filter.hpp>
#include <vorel/platform/log_install.hpp>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::platform {

std::string choose_log_filter_text(std::optional<std::string_view> vorel_log_env,
                                   std::optional<std::string_view> config_level) {
  if (vorel_log_env && is_valid_utf8(*vorel_log_env)) {
    if (const auto text = trim_unicode_space(*vorel_log_env); !text.empty()) {
      return std::string(text);
    }
  }
  if (config_level) {
    if (const auto text = trim_unicode_space(*config_level); !text.empty()) {
      return std::string(text);
    }
  }
  return std::string(default_log_filter_text);
}

std::string choose_log_filter_text(std::optional<std::string_view> config_level) {
  std::optional<std::string_view> vorel_log_env;
  if (const char* value = std::getenv("VOREL_LOG")) {
    vorel_log_env = value;
  }
  return choose_log_filter_text(vorel_log_env, config_level);
}

}  // namespace vorel::platform
