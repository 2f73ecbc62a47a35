#include <vorel/odata/request_context.hpp>

#include <fmt/format.h>

#include "engine/ascii.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

ODataError too_large(std::string message) { return ODataError(431, "RequestHeaderFieldsTooLarge", std::move(message)); }

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

// A cursor over the context text; every parser advances `at`.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  [[nodiscard]] bool done() const { return at >= text.size(); }
  [[nodiscard]] char peek() const { return done() ? '\0' : text[at]; }
  void skip_spaces() {
    while (!done() && text[at] == ' ') ++at;
  }
  void skip_blanks() {
    while (!done() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
};

Result<std::string> parse_key(Cursor& c) {
  if (c.done() || !(is_lower(c.peek()) || c.peek() == '*')) {
    return std::unexpected(context_header_error(fmt::format("Vorel-Context: a key (lower case) expected at offset {}", c.at)));
  }
  const std::size_t start = c.at;
  while (!c.done()) {
    const char ch = c.peek();
    if (!(is_lower(ch) || is_digit(ch) || ch == '_' || ch == '-' || ch == '.' || ch == '*')) break;
    ++c.at;
  }
  return std::string(c.text.substr(start, c.at - start));
}

std::size_t digit_run(Cursor& c) {
  const std::size_t start = c.at;
  while (!c.done() && is_digit(c.peek())) ++c.at;
  return c.at - start;
}

bool is_token_char(char ch) {
  return is_alpha(ch) || is_digit(ch) || std::string_view("!#$%&'*+-.^_`|~:/").find(ch) != std::string_view::npos;
}

[[nodiscard]] Result<ContextItem> parse_item(Cursor& c) {
  const std::size_t start = c.at;
  if (c.done()) return std::unexpected(context_header_error(fmt::format("Vorel-Context: a value expected at offset {}", start)));
  const char first = c.peek();
  if (first == '"') {
    ++c.at;
    std::string text;
    while (!c.done()) {
      const char ch = c.peek();
      if (ch == '"') {
        ++c.at;
        return ContextItem{ContextItem::String{std::move(text)}};
      }
      if (ch == '\\') {
        ++c.at;
        if (c.done() || (c.peek() != '"' && c.peek() != '\\')) {
          return std::unexpected(
              context_header_error(fmt::format("Vorel-Context: a bad escape in the string at offset {}", start)));
        }
        text += c.peek();
        ++c.at;
        continue;
      }
      const auto byte = static_cast<unsigned char>(ch);
      if (byte < 0x20 || byte > 0x7E) {
        return std::unexpected(context_header_error("Vorel-Context: a string holds only printable ASCII"));
      }
      text += ch;
      ++c.at;
    }
    return std::unexpected(context_header_error(fmt::format("Vorel-Context: an unterminated string at offset {}", start)));
  }
  if (first == '-' || is_digit(first)) {
    if (first == '-') ++c.at;
    const std::size_t integer_digits = digit_run(c);
    if (integer_digits == 0) {
      return std::unexpected(context_header_error(fmt::format("Vorel-Context: a number expected at offset {}", start)));
    }
    if (c.peek() == '.') {
      ++c.at;
      const std::size_t fraction_digits = digit_run(c);
      if (integer_digits > 12 || fraction_digits < 1 || fraction_digits > 3) {
        return std::unexpected(
            context_header_error(fmt::format("Vorel-Context: a malformed decimal at offset {}", start)));
      }
      return ContextItem{ContextItem::Decimal{std::string(c.text.substr(start, c.at - start))}};
    }
    if (integer_digits > 15) {
      return std::unexpected(
          context_header_error(fmt::format("Vorel-Context: an integer longer than 15 digits at offset {}", start)));
    }
    const std::string text(c.text.substr(start, c.at - start));
    return ContextItem{ContextItem::Integer{std::stoll(text), text}};
  }
  if (first == '?') {
    ++c.at;
    if (c.peek() == '0' || c.peek() == '1') {
      const bool value = c.peek() == '1';
      ++c.at;
      return ContextItem{ContextItem::Boolean{value}};
    }
    return std::unexpected(context_header_error(fmt::format("Vorel-Context: a boolean is ?0 or ?1 (offset {})", start)));
  }
  if (is_alpha(first) || first == '*') {
    while (!c.done() && is_token_char(c.peek())) ++c.at;
    return ContextItem{ContextItem::Token{std::string(c.text.substr(start, c.at - start))}};
  }
  if (first == ':') {
    ++c.at;
    const auto end = c.text.find(':', c.at);
    c.at = end == std::string_view::npos ? c.text.size() : end + 1;
    return ContextItem{ContextItem::Unsupported{"a byte sequence"}};
  }
  if (first == '%' || first == '@') {
    ++c.at;
    auto inner = parse_item(c);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return ContextItem{ContextItem::Unsupported{first == '%' ? "a display string" : "a date"}};
  }
  return std::unexpected(context_header_error(fmt::format("Vorel-Context: a value expected at offset {}", start)));
}

[[nodiscard]] Result<void> parse_parameters(Cursor& c) {
  while (c.peek() == ';') {
    ++c.at;
    c.skip_spaces();
    if (auto key = parse_key(c); !key) return std::unexpected(std::move(key.error()));
    if (c.peek() == '=') {
      ++c.at;
      if (auto item = parse_item(c); !item) return std::unexpected(std::move(item.error()));
    }
  }
  return {};
}

[[nodiscard]] Result<ContextItem> parse_inner_list(Cursor& c) {
  ++c.at;  // "("
  while (true) {
    c.skip_spaces();
    if (c.done()) return std::unexpected(context_header_error("Vorel-Context: an unterminated inner list"));
    if (c.peek() == ')') {
      ++c.at;
      if (auto parameters = parse_parameters(c); !parameters) return std::unexpected(std::move(parameters.error()));
      return ContextItem{ContextItem::Unsupported{"an inner list"}};
    }
    if (auto item = parse_item(c); !item) return std::unexpected(std::move(item.error()));
    if (auto parameters = parse_parameters(c); !parameters) return std::unexpected(std::move(parameters.error()));
  }
}

}  // namespace

ODataError context_header_error(std::string message) {
  return invalid_request(std::move(message)).with_target("Vorel-Context");
}

Result<std::optional<std::string>> parse_request_context(const EngineRequest& request) {
  if (request.context_header) return std::optional<std::string>(*request.context_header);
  const std::string query = plus_as_space(split_request_target(request.target).query);

  std::optional<std::string> found;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view piece = std::string_view(query).substr(start, amp - start);
    start = amp + 1;
    const auto equals = piece.find('=');
    const auto name = percent_decode_strict(piece.substr(0, equals));
    if (!name || *name != "vorel-context") continue;
    const std::string_view raw = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    if (raw.size() > max_encoded_context_bytes) return std::unexpected(too_large("vorel-context exceeds 1024 bytes"));
    auto decoded = percent_decode_strict(raw);
    if (!decoded) return std::unexpected(invalid_query("vorel-context is not percent-encoded correctly"));
    if (found) {
      return std::unexpected(invalid_query("vorel-context is given more than once").with_target("vorel-context"));
    }
    found = std::move(*decoded);
  }
  return found;
}

Result<std::vector<ContextMember>> parse_context_dictionary(std::string_view text) {
  Cursor c{text};
  std::vector<ContextMember> members;
  c.skip_blanks();
  if (c.done()) return members;
  while (true) {
    auto key = parse_key(c);
    if (!key) return std::unexpected(std::move(key.error()));
    ContextItem item{ContextItem::Boolean{true}};
    if (c.peek() == '=') {
      ++c.at;
      auto value = c.peek() == '(' ? parse_inner_list(c) : parse_item(c);
      if (!value) return std::unexpected(std::move(value.error()));
      item = std::move(*value);
      if (auto parameters = parse_parameters(c); !parameters) return std::unexpected(std::move(parameters.error()));
    } else if (auto parameters = parse_parameters(c); !parameters) {
      return std::unexpected(std::move(parameters.error()));
    }
    std::erase_if(members, [&](const ContextMember& member) { return member.key == *key; });
    members.push_back(ContextMember{std::move(*key), std::move(item)});
    if (members.size() > max_context_members) return std::unexpected(too_large("Vorel-Context has more than 16 entries"));
    c.skip_blanks();
    if (c.done()) return members;
    if (c.peek() != ',') {
      return std::unexpected(context_header_error(
          fmt::format("Vorel-Context is not a Structured Fields dictionary: `,` expected at offset {}", c.at)));
    }
    ++c.at;
    c.skip_blanks();
    if (c.done()) return std::unexpected(context_header_error("Vorel-Context ends with `,`"));
  }
}

}  // namespace vorel::odata
