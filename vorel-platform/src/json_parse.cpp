#include <vorel/platform/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vorel/platform/json_escape.hpp>

namespace vorel::platform {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_whitespace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool is_word_character(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

// Returns the first byte at or after `p` that a string scan must look at: '"', '\', a control
// character or a non-ASCII byte.
const char* skip_plain_string_bytes(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The signed compare catches control characters and every byte from 0x80 up.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                         _mm_cmplt_epi8(bytes, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return p;
}

// Returns the length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes), or 0. Overlong
// forms, encoded surrogates and code points above U+10FFFF are not well formed.
std::size_t utf8_sequence_length(const char* p, const char* end) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  auto in_range = [&](std::size_t i, unsigned char low, unsigned char high) {
    return p + i < end && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return in_range(1, 0x80, 0xBF) ? 2 : 0;
  if (lead < 0xF0) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return in_range(1, low, high) && in_range(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead < 0xF5) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return in_range(1, low, high) && in_range(2, 0x80, 0xBF) && in_range(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 2);
  } else if (code_point < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (code_point >> 12)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (code_point >> 18)),
                          static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 4);
  }
}

}  // namespace

// Iterative, so that nesting costs heap rather than stack. Finished elements of open arrays
// wait in `values_`, members of open objects in `members_`; closing a container moves its
// part into an exactly sized vector.
class JsonParser {
 public:
  JsonParser(std::string_view text, const JsonParseOptions& options) noexcept
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {
    frames_.reserve(16);
    values_.reserve(64);
    members_.reserve(64);
  }

  std::expected<Json, JsonError> run() {
    if (!parse_document()) return std::unexpected(std::move(error_));
    return std::move(root_);
  }

 private:
  struct Frame {
    bool is_object;
    std::size_t start;  // index of the first element or member in `values_` / `members_`
  };
  enum class Next : std::uint8_t { value, member, after_value };

  bool parse_document() {
    Next next = Next::value;
    for (;;) {
      switch (next) {
        case Next::value:
          skip_whitespace();
          if (!parse_value(next)) return false;
          break;
        case Next::member:
          skip_whitespace();
          if (!parse_member_name()) return false;
          next = Next::value;
          break;
        case Next::after_value:
          skip_whitespace();
          if (frames_.empty()) {
            if (p_ != end_) return fail_expected(p_, "end of input");
            return true;
          }
          if (!parse_after_value(next)) return false;
          break;
      }
    }
  }

  // Reads a scalar or opens a container, and says what comes next.
  bool parse_value(Next& next) {
    if (p_ == end_) return fail_expected(p_, "value");
    switch (*p_) {
      case '"': {
        std::string_view text;
        if (!read_string(text)) return false;
        next_slot().value_.emplace<std::string>(text);
        next = Next::after_value;
        return true;
      }
      case '[':
      case '{': {
        const bool is_object = *p_ == '{';
        if (frames_.size() >= options_.max_depth) {
          return fail(p_, fmt::format("nesting depth exceeds the limit of {}", options_.max_depth));
        }
        frames_.push_back({is_object, is_object ? members_.size() : values_.size()});
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
          ++p_;
          next = Next::after_value;
          return close_container();
        }
        next = is_object ? Next::member : Next::value;
        return true;
      }
      case 't':
        if (!skip_literal("true")) return false;
        next_slot().value_.emplace<bool>(true);
        next = Next::after_value;
        return true;
      case 'f':
        if (!skip_literal("false")) return false;
        next_slot().value_.emplace<bool>(false);
        next = Next::after_value;
        return true;
      case 'n':
        if (!skip_literal("null")) return false;
        next_slot().value_.emplace<std::monostate>();
        next = Next::after_value;
        return true;
      default:
        if (*p_ == '-' || is_digit(*p_)) {
          next = Next::after_value;
          return read_number();
        }
        return fail_expected(p_, "value");
    }
  }

  bool parse_member_name() {
    if (p_ == end_ || *p_ != '"') {
      const bool first = members_.size() == frames_.back().start;
      return fail_expected(p_, first ? "string or '}'" : "string");
    }
    const std::size_t name_offset = offset(p_);
    std::string_view name;
    if (!read_string(name)) return false;
    members_.emplace_back(std::string(name), Json());
    if (options_.duplicate_members == JsonDuplicateMembers::reject) name_offsets_.push_back(name_offset);
    skip_whitespace();
    if (p_ == end_ || *p_ != ':') return fail_expected(p_, "':'");
    ++p_;
    return true;
  }

  bool parse_after_value(Next& next) {
    const bool is_object = frames_.back().is_object;
    if (p_ != end_ && *p_ == ',') {
      ++p_;
      next = is_object ? Next::member : Next::value;
      return true;
    }
    if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
      ++p_;
      next = Next::after_value;
      return close_container();
    }
    return fail_expected(p_, is_object ? "',' or '}'" : "',' or ']'");
  }

  // Returns the null value that the value being read replaces: the document, the open
  // object's last member, or a new element of the open array.
  Json& next_slot() {
    if (frames_.empty()) return root_;
    if (frames_.back().is_object) return members_.back().value;
    return values_.emplace_back();
  }

  bool close_container() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const auto first = static_cast<std::ptrdiff_t>(frame.start);
    if (!frame.is_object) {
      JsonArray array(std::make_move_iterator(values_.begin() + first), std::make_move_iterator(values_.end()));
      values_.erase(values_.begin() + first, values_.end());
      next_slot().value_.emplace<JsonArray>(std::move(array));
      return true;
    }
    if (options_.duplicate_members != JsonDuplicateMembers::keep_all && !resolve_duplicates(frame.start)) {
      return false;
    }
    std::vector<JsonMember> members(std::make_move_iterator(members_.begin() + first),
                                    std::make_move_iterator(members_.end()));
    members_.erase(members_.begin() + first, members_.end());
    next_slot().value_.emplace<JsonObject>(std::move(members));
    return true;
  }

  // Applies the duplicate-member option to the members of the object being closed.
  bool resolve_duplicates(std::size_t start) {
    const std::size_t count = members_.size() - start;
    auto name_of = [&](std::size_t index) -> const std::string& { return members_[start + index].name; };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return name_of(left) < name_of(right); });

    if (options_.duplicate_members == JsonDuplicateMembers::reject) {
      // Report the repeat that comes first in the text.
      std::size_t first_repeat = count;
      for (std::size_t i = 1; i < count; ++i) {
        if (name_of(order[i]) == name_of(order[i - 1])) first_repeat = std::min(first_repeat, order[i]);
      }
      if (first_repeat != count) {
        std::string quoted;
        append_json_string(name_of(first_repeat), quoted);
        return fail_at(name_offsets_[start + first_repeat], fmt::format("duplicate member name {}", quoted));
      }
      name_offsets_.resize(start);
      return true;
    }

    // keep_last: the first of each name takes the value of the last one; the others go.
    std::vector<bool> keep(count, true);
    for (std::size_t group = 0; group < count;) {
      std::size_t group_end = group + 1;
      while (group_end < count && name_of(order[group_end]) == name_of(order[group])) ++group_end;
      if (group_end - group > 1) {
        members_[start + order[group]].value = std::move(members_[start + order[group_end - 1]].value);
        for (std::size_t i = group + 1; i < group_end; ++i) keep[order[i]] = false;
      }
      group = group_end;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!keep[i]) continue;
      if (kept != i) members_[start + kept] = std::move(members_[start + i]);
      ++kept;
    }
    members_.resize(start + kept);
    return true;
  }

  bool skip_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail_expected(p_, "value");
    }
    p_ += word.size();
    return true;
  }

  bool read_number() {
    const char* const start = p_;
    const char* p = p_;
    if (*p == '-') ++p;
    if (p == end_ || !is_digit(*p)) return fail_expected(p, "digit");
    if (*p == '0') {
      ++p;
      if (p != end_ && is_digit(*p)) return fail(start, "leading zero in number");
    } else {
      while (p != end_ && is_digit(*p)) ++p;
    }
    if (p != end_ && *p == '.') {
      ++p;
      if (p == end_ || !is_digit(*p)) return fail_expected(p, "digit");
      while (p != end_ && is_digit(*p)) ++p;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !is_digit(*p)) return fail_expected(p, "digit");
      while (p != end_ && is_digit(*p)) ++p;
    }
    p_ = p;
    next_slot().value_.emplace<Json::Number>(std::string(start, p));
    return true;
  }

  // Reads the string that starts at the opening quote under `p_`. `text` views the input when
  // the string has no escapes, else `scratch_`, and stays valid until the next string is read.
  bool read_string(std::string_view& text) {
    const char* const open = p_;
    const char* run = p_ + 1;  // first byte not yet in `scratch_`
    const char* p = run;
    bool decoded = false;  // `scratch_` holds decoded text that precedes `run`
    for (;;) {
      p = skip_plain_string_bytes(p, end_);
      if (p == end_) return fail(open, "unterminated string");
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        if (decoded) {
          scratch_.append(run, p);
          text = scratch_;
        } else {
          text = std::string_view(run, static_cast<std::size_t>(p - run));
        }
        p_ = p + 1;
        return true;
      }
      if (c == '\\') {
        if (!decoded) {
          scratch_.clear();
          decoded = true;
        }
        scratch_.append(run, p);
        if (!read_escape(open, p, scratch_)) return false;
        run = p;
      } else if (c < 0x20) {
        return fail(p, "control character in string");
      } else {
        const std::size_t length = utf8_sequence_length(p, end_);
        if (length == 0) return fail(p, "invalid UTF-8 in string");
        p += length;
      }
    }
  }

  // Decodes the escape at `p` (a backslash) into `out` and moves `p` past it.
  bool read_escape(const char* open, const char*& p, std::string& out) {
    if (end_ - p < 2) return fail(open, "unterminated string");
    char decoded = 0;
    switch (p[1]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': return read_unicode_escape(p, out);
      default: return fail(p, "invalid escape in string");
    }
    out.push_back(decoded);
    p += 2;
    return true;
  }

  bool read_unicode_escape(const char*& p, std::string& out) {
    const char* const escape = p;
    char32_t code_point = 0;
    if (!read_hex4(p + 2, code_point)) return false;
    p += 6;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return fail(escape, "unpaired surrogate escape in string");
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return fail(escape, "unpaired surrogate escape in string");
      char32_t low = 0;
      if (!read_hex4(p + 2, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(escape, "unpaired surrogate escape in string");
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
    }
    append_utf8(code_point, out);
    return true;
  }

  bool read_hex4(const char* digits, char32_t& code_point) {
    code_point = 0;
    for (int i = 0; i < 4; ++i) {
      const int value = digits + i < end_ ? hex_value(digits[i]) : -1;
      if (value < 0) return fail_expected(digits + i, "hex digit");
      code_point = (code_point << 4) | static_cast<char32_t>(value);
    }
    return true;
  }

  void skip_whitespace() noexcept {
    while (p_ != end_ && is_whitespace(*p_)) ++p_;
  }

  std::size_t offset(const char* at) const noexcept { return static_cast<std::size_t>(at - begin_); }

  // Names what stands at `at` for an error message: "end of input", "'}'", "'nul'", "byte 0xC3".
  std::string describe(const char* at) const {
    if (at == end_) return "end of input";
    const auto c = static_cast<unsigned char>(*at);
    if (is_word_character(*at)) {
      constexpr std::ptrdiff_t longest_word = 16;
      const char* word_end = at;
      while (word_end != end_ && word_end - at < longest_word && is_word_character(*word_end)) ++word_end;
      return fmt::format("'{}'", std::string_view(at, static_cast<std::size_t>(word_end - at)));
    }
    if (c >= 0x20 && c < 0x7F) return fmt::format("'{}'", *at);
    return fmt::format("byte 0x{:02X}", c);
  }

  bool fail_expected(const char* at, std::string_view what) {
    return fail(at, fmt::format("expected {}, found {}", what, describe(at)));
  }

  bool fail(const char* at, std::string message) { return fail_at(offset(at), std::move(message)); }

  bool fail_at(std::size_t at, std::string message) {
    error_ = {std::move(message), at};
    return false;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const JsonParseOptions& options_;
  Json root_;
  std::vector<Frame> frames_;
  std::vector<Json> values_;
  std::vector<JsonMember> members_;
  std::vector<std::size_t> name_offsets_;  // parallel to `members_` when duplicates are rejected
  std::string scratch_;  // decoded text of the last string that had escapes
  JsonError error_;
};

std::expected<Json, JsonError> parse_json(std::string_view text, const JsonParseOptions& options) {
  return JsonParser(text, options).run();
}

}  // namespace vorel::platform
