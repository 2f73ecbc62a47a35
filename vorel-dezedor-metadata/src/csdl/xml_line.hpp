#pragma once
// The one way the CSDL XML writers put down a line: `indent` spaces, the text, LF.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorel::metadata {

inline void append_xml_line(std::string& out, std::size_t indent, std::string_view text) {
  out.append(indent, ' ');
  out += text;
  out.push_back('\n');
}

}  // namespace vorel::metadata
