#include "http/explain_param.hpp"

#include <vorel/platform/ascii_case.hpp>

namespace vorel::server {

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
      if (equals != std::string_view::npos && platform::equals_ignoring_ascii_case(piece.substr(equals + 1), "true")) {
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
