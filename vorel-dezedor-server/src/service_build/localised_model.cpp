#include "service_build/localised_model.hpp"

#include <utility>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::server::service_build {

std::optional<std::string> localised_text(const MessageCatalogs& catalogs, std::string_view key,
                                          std::string_view locale) {
  const auto language = catalogs.find(platform::ascii_lower(locale));
  if (language == catalogs.end()) return std::nullopt;
  const auto text = language->second.find(std::string(key));
  if (text == language->second.end()) return std::nullopt;
  return text->second;
}

metadata::ServiceSettings localised_settings(std::shared_ptr<const MessageCatalogs> catalogs,
                                             const metadata::ServiceSettings& settings, std::string_view locale) {
  metadata::ServiceSettings copy = settings;
  metadata::MessageCatalog messages;
  messages.default_language = std::string(locale);
  messages.lookup = [catalogs = std::move(catalogs)](std::string_view key,
                                                     std::string_view language) -> std::optional<std::string> {
    if (!catalogs) return std::nullopt;
    return localised_text(*catalogs, key, language);
  };
  copy.messages = std::move(messages);
  return copy;
}

}  // namespace vorel::server::service_build
