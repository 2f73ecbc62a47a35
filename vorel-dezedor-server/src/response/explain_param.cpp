#include "response/explain_param.hpp"

namespace vorel::server {
namespace {

bool is_true_text(std::string_view text) noexcept {
  constexpr std::string_view lower = "true";
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

StrippedQuery strip_explain_param(std::string_view query) {
  StrippedQuery result;
  std::string kept;
  bool any_kept = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = query.find('&', start);
    const std::string_view piece = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t equals = piece.find('=');
    if (piece.substr(0, equals) == "vorel.explain") {
      if (equals != std::string_view::npos && is_true_text(piece.substr(equals + 1))) {
        result.explain = true;
      }
    } else {
      if (any_kept) kept += '&';
      kept += piece;
      any_kept = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (any_kept) result.rest = std::move(kept);
  return result;
}

}  // namespace vorel::server
