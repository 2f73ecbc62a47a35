#include <vorel/platform/json_escape.hpp>

#include <array>
#include <cstdint>

namespace vorel::platform {
namespace {

// For each byte: 0 when it is written as it is, 'u' for \u00xx, else the letter after the backslash.
constexpr std::array<char, 256> escape_table = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* run_start = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run_start; p != end; ++p) {
    const char escape = escape_table[static_cast<std::uint8_t>(*p)];
    if (escape == 0) continue;
    out.append(run_start, p);
    run_start = p + 1;
    if (escape == 'u') {
      const auto byte = static_cast<std::uint8_t>(*p);
      const char sequence[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
      out.append(sequence, sizeof sequence);
    } else {
      const char sequence[] = {'\\', escape};
      out.append(sequence, sizeof sequence);
    }
  }
  out.append(run_start, end);
  out.push_back('"');
}

}  // namespace vorel::platform
