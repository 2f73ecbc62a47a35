// References to earlier members in `@odata.bind` values, rewritten in one pass over the body.
#include "batch/batch_units.hpp"

#include <vorel/odata/error_reply.hpp>

namespace vorel::odata {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string token that starts at `start` (a quote), one past its closing quote.
std::size_t string_end(std::string_view text, std::size_t start) {
  std::size_t at = start + 1;
  while (at < text.size()) {
    if (text[at] == '\\') {
      at += 2;
      continue;
    }
    if (text[at] == '"') return at + 1;
    ++at;
  }
  return text.size();
}

bool is_reference(std::string_view name, std::string_view value) {
  if (name.size() < 11 || !name.ends_with("@odata.bind")) return false;
  if (value.size() < 2 || value.front() != '$') return false;
  return value.substr(1).find_first_of("/?(\\") == std::string_view::npos;
}

}  // namespace

std::string rewrite_bind_values(std::string_view body,
                                const std::function<std::optional<std::string>(std::string_view)>& resolve) {
  std::string out;
  out.reserve(body.size());
  std::optional<std::string_view> name;  // a member name still waiting for its value
  std::size_t at = 0;
  while (at < body.size()) {
    const char c = body[at];
    if (c != '"') {
      if (!is_blank(c)) name.reset();
      out += c;
      ++at;
      continue;
    }
    const std::size_t end = string_end(body, at);
    const std::string_view token = body.substr(at, end - at);
    const std::string_view raw = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
    std::size_t next = end;
    while (next < body.size() && is_blank(body[next])) ++next;
    if (next < body.size() && body[next] == ':') {
      out += body.substr(at, next + 1 - at);
      name = raw;
      at = next + 1;
      continue;
    }
    std::optional<std::string> address;
    if (name && is_reference(*name, raw)) address = resolve(raw.substr(1));
    if (address) {
      append_json_string(out, *address);
    } else {
      out += token;
    }
    name.reset();
    at = end;
  }
  return out;
}

}  // namespace vorel::odata
