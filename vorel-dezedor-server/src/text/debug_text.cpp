#include "text/debug_text.hpp"

namespace vorel::server {

std::string debug_text_list(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const std::string& text : texts) {
    if (list.size() > 1) list += ", ";
    list += debug_quoted(text);
  }
  return list + "]";
}

}  // namespace vorel::server
