#pragma once
// A copy of a service's working model settings that resolves its translatable texts in one
// locale through the server's message catalogs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/metadata/build_context.hpp>

#include "config_files/json_files.hpp"

namespace vorel::server::service_build {

/// Returns the text of `key` in `locale` (compared after lowering A-Z only), or nothing; never
/// falls back to another locale.
[[nodiscard]] std::optional<std::string> localised_text(const MessageCatalogs& catalogs, std::string_view key,
                                                        std::string_view locale);

/// Returns a copy of `settings` whose message catalog looks keys up in `catalogs` and whose
/// language is `locale`, stored as given.
[[nodiscard]] metadata::ServiceSettings localised_settings(std::shared_ptr<const MessageCatalogs> catalogs,
                                                           const metadata::ServiceSettings& settings,
                                                           std::string_view locale);

}  // namespace vorel::server::service_build
