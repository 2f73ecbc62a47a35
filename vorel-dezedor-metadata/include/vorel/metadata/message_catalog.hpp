#pragma once
// The message catalog a model build resolves message references through.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::metadata {

/// A catalog lookup (a key and a language in, a text or nothing out) and the language the build
/// looks keys up in; either may be missing, and then no reference resolves.
struct MessageCatalog {
  std::function<std::optional<std::string>(std::string_view key, std::string_view language)> lookup;
  std::optional<std::string> default_language;
};

}  // namespace vorel::metadata
