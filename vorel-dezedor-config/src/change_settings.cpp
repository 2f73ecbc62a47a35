#include <vorel/config/database_section.hpp>

namespace vorel::config {

std::optional<ChangeSettings> resolve_change_settings(const std::optional<ChangesConfig>& changes) {
  if (!changes) return std::nullopt;
  if (const auto* word = std::get_if<ChangesSwitch>(&*changes)) {
    if (*word == ChangesSwitch::off) return std::nullopt;
    return ChangeSettings{};
  }
  if (const auto* flag = std::get_if<bool>(&*changes)) {
    if (!*flag) return std::nullopt;
    return ChangeSettings{};
  }
  const auto& settings = std::get<ChangeSettings>(*changes);
  if (!settings.enabled) return std::nullopt;
  return settings;
}

}  // namespace vorel::config
