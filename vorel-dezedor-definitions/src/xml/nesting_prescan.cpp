#include "xml/nesting_prescan.hpp"

#include <cstddef>

namespace vorel::definitions {

// The scan runs before the XML parser so that a deeply nested document never reaches it.
bool nesting_within(std::string_view text, std::uint32_t limit) {
  std::uint32_t depth = 0;
  std::size_t at = 0;
  constexpr auto npos = std::string_view::npos;
  while (true) {
    const std::size_t open = text.find('<', at);
    if (open == npos) return true;
    const std::string_view rest = text.substr(open);
    if (rest.starts_with("<!--")) {
      const std::size_t close = text.find("-->", open + 4);
      if (close == npos) return true;
      at = close + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t close = text.find("]]>", open + 9);
      if (close == npos) return true;
      at = close + 3;
    } else if (rest.starts_with("<?")) {
      const std::size_t close = text.find("?>", open + 2);
      if (close == npos) return true;
      at = close + 2;
    } else if (rest.starts_with("<!")) {
      int brackets = 0;
      std::size_t close = npos;
      for (std::size_t i = open + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          close = i;
          break;
        }
      }
      if (close == npos) return true;
      at = close + 1;
    } else {
      std::size_t close = npos;
      char quote = 0;
      for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          close = i;
          break;
        }
      }
      const std::size_t end = close == npos ? text.size() : close;
      if (open + 1 < text.size() && text[open + 1] == '/') {
        if (depth > 0) --depth;
      } else if (!(close != npos && close > open + 1 && text[close - 1] == '/')) {
        if (++depth > limit) return false;
      }
      if (close == npos) return true;
      at = end + 1;
    }
  }
}

}  // namespace vorel::definitions
