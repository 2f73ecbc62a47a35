#include <vorel/sql/url_host.hpp>

namespace vorel::sql {

std::string url_host_for_display(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  // A password may hold an at sign: the host follows the last one.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    authority.remove_prefix(1);
    host = authority.substr(0, authority.find(']'));
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host.empty() ? std::string("?") : std::string(host);
}

}  // namespace vorel::sql
