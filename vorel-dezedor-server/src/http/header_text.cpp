#include "http/header_text.hpp"

namespace vorel::server {

bool is_header_text(std::string_view text) noexcept {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

}  // namespace vorel::server
