#include "service_build/localised_model.hpp"

#include <utility>

namespace vorel::server::service_build {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

std::optional<std::string> localised_text(const MessageCatalogs& catalogs, std::string_view key,
                                          std::string_view locale) {
  const auto language = catalogs.find(ascii_lower(locale));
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
