#include <vorel/catalog/upload_size_message.hpp>

#include <fmt/format.h>

namespace vorel::catalog {
namespace {

constexpr std::string_view default_message =
    "Size of '${uploadedFileName}' (${uploadedFileSize}) exceeded maximum allowed file size of ${maxFileSize}";

// Replaces left to right without looking again at what was put in.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view replacement) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, start)) {
    out.append(text.substr(start, at - start));
    out.append(replacement);
    start = at + placeholder.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string upload_size_message(std::optional<std::string_view> configured, std::string_view file_name,
                                std::uint64_t file_size, std::uint64_t max_size) {
  // One placeholder after the other: a file name that spells a later placeholder gets it filled too.
  std::string text = replace_all(configured.value_or(default_message), "${uploadedFileName}", file_name);
  text = replace_all(text, "${uploadedFileSize}", fmt::format("{}", file_size));
  return replace_all(text, "${maxFileSize}", fmt::format("{}", max_size));
}

}  // namespace vorel::catalog
