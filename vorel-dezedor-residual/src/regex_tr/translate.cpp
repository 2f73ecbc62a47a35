#include <vorel/residual/regex.hpp>

#include <array>
#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include <vorel/residual/collate.hpp>

namespace vorel::residual {
namespace {

using Flavour = ir::RegexSyntax;
using ir::CaseMode;

struct Range {
  char32_t low;
  char32_t high;
};

// The members of \d, \s and \w for a flavour.
struct EscapeSet {
  std::array<bool, 128> ascii{};
  std::vector<Range> ranges;
};

EscapeSet escape_set(char32_t letter, Flavour flavour) {
  EscapeSet set;
  auto add = [&](char32_t low, char32_t high) {
    for (char32_t c = low; c <= high; ++c) set.ascii[c] = true;
  };
  switch (letter) {
    case 'd': add('0', '9'); break;
    case 'w':
      add('0', '9');
      add('A', 'Z');
      add('_', '_');
      add('a', 'z');
      break;
    case 's':
      add(0x09, 0x0D);
      add(0x20, 0x20);
      if (flavour == Flavour::ecma_script) {
        set.ranges = {{0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
                      {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
      }
      break;
    default: break;
  }
  return set;
}

std::string hex_escape(char32_t c) { return fmt::format("\\x{{{:x}}}", std::uint32_t(c)); }

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hex_value(char32_t c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_punctuation_or_space(char32_t c) {
  return c == ' ' || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The union of code point ranges, for a class that the engine cannot nest.
std::vector<Range> normalized(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
  std::vector<Range> out;
  for (const auto& range : ranges) {
    if (!out.empty() && range.low <= out.back().high + 1) {
      out.back().high = std::max(out.back().high, range.high);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

std::vector<Range> complement(const std::vector<Range>& ranges) {
  std::vector<Range> out;
  char32_t next = 0;
  for (const auto& range : normalized(ranges)) {
    if (range.low > next) out.push_back({next, range.low - 1});
    next = range.high + 1;
  }
  if (next <= 0x10FFFF) out.push_back({next, 0x10FFFF});
  return out;
}

std::vector<Range> ranges_of(const std::array<bool, 128>& ascii, const std::vector<Range>& extra) {
  std::vector<Range> out = extra;
  for (char32_t c = 0; c < 128; ++c) {
    if (ascii[c]) out.push_back({c, c});
  }
  return out;
}

class ClassSet {
 public:
  void add(char32_t low, char32_t high) {
    for (char32_t c = low; c <= std::min<char32_t>(high, 0x7F); ++c) ascii_[c] = true;
    if (high >= 0x80) {
      ranges_.push_back({std::max<char32_t>(low, 0x80), high});
      non_ascii_member_ = true;
    }
  }
  void merge(const EscapeSet& set) {
    for (std::size_t c = 0; c < 128; ++c) ascii_[c] = ascii_[c] || set.ascii[c];
    ranges_.insert(ranges_.end(), set.ranges.begin(), set.ranges.end());
  }
  void add_negated_piece(const EscapeSet& set) { pieces_.push_back(set); }
  void negate() { negated_ = true; }
  [[nodiscard]] bool non_ascii_member() const { return non_ascii_member_; }

  void fold_letters(CaseMode mode) {
    for (char32_t c = 'a'; c <= 'z'; ++c) {
      const char32_t upper = c - 'a' + 'A';
      const bool member = ascii_[c] || ascii_[upper];
      ascii_[c] = member;
      if (mode == CaseMode::ascii_insensitive) ascii_[upper] = member;
    }
  }

  [[nodiscard]] std::string render() const {
    const bool empty = std::none_of(ascii_.begin(), ascii_.end(), [](bool b) { return b; }) && ranges_.empty() &&
                       pieces_.empty();
    if (empty) return negated_ ? "(?s:.)" : "[^\\x{0}-\\x{10ffff}]";
    std::string out = negated_ ? "[^" : "[";
    if (pieces_.empty()) {
      for (char32_t c = 0; c < 128; ++c) {
        if (!ascii_[c]) continue;
        if (is_ascii_letter(c) || is_ascii_digit(c)) {
          out.push_back(char(c));
        } else {
          out += hex_escape(c);
        }
      }
      for (const auto& range : ranges_) out += hex_escape(range.low) + "-" + hex_escape(range.high);
    } else {
      // The engine has no nested classes: the pieces (negated class escapes) are merged into one
      // set of ranges with the same members.
      std::vector<Range> all = ranges_of(ascii_, ranges_);
      for (const auto& piece : pieces_) {
        const auto negated_piece = complement(ranges_of(piece.ascii, piece.ranges));
        all.insert(all.end(), negated_piece.begin(), negated_piece.end());
      }
      for (const auto& range : normalized(all)) {
        out += range.low == range.high ? hex_escape(range.low) : hex_escape(range.low) + "-" + hex_escape(range.high);
      }
    }
    out.push_back(']');
    return out;
  }

 private:
  std::array<bool, 128> ascii_{};
  std::vector<Range> ranges_;
  std::vector<EscapeSet> pieces_;
  bool non_ascii_member_ = false;
  bool negated_ = false;
};

std::string render_escape_set(const EscapeSet& set, bool negated) {
  ClassSet out;
  out.merge(set);
  if (negated) out.negate();
  return out.render();
}

// A failure of translation: the pattern is invalid in its flavour, or valid but not translated.
struct Failure {
  bool unsupported = false;
  std::string detail;
};
Failure invalid(std::string detail) { return {false, std::move(detail)}; }
Failure refused(std::string detail) { return {true, std::move(detail)}; }

struct NoCharacter {};
using Decoded = std::variant<char32_t, NoCharacter, Failure>;

class Translator {
 public:
  Translator(std::u32string pattern, Flavour flavour, CaseMode mode)
      : text_(std::move(pattern)), flavour_(flavour), mode_(mode) {}

  std::optional<Failure> run();
  [[nodiscard]] std::string& output() { return out_; }
  [[nodiscard]] bool saw_dollar() const { return dollar_; }

 private:
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  [[nodiscard]] std::optional<char32_t> peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? std::optional<char32_t>(text_[pos_ + ahead]) : std::nullopt;
  }
  [[nodiscard]] bool java() const { return flavour_ == Flavour::java; }
  [[nodiscard]] bool pcre() const { return flavour_ == Flavour::pcre; }
  [[nodiscard]] bool ecma() const { return flavour_ == Flavour::ecma_script; }

  void literal(char32_t c);
  std::optional<Failure> quantifier(std::string_view text);
  std::optional<Failure> group();
  std::optional<Failure> escape();
  std::optional<Failure> bracket_class();
  // Decodes the escape whose letter was just read (the cursor is after it).
  Decoded decode_escape(char32_t letter);
  Decoded hex_digits(std::size_t count);
  Decoded braced_hex();

  std::u32string text_;
  Flavour flavour_;
  CaseMode mode_;
  std::size_t pos_ = 0;
  std::string out_;
  int depth_ = 0;
  bool repeat_ = false;
  bool dollar_ = false;
};

void Translator::literal(char32_t c) {
  if (is_ascii_letter(c)) {
    const char lower = char(c | 0x20);
    switch (mode_) {
      case CaseMode::sensitive: out_.push_back(char(c)); break;
      case CaseMode::ascii_insensitive:
        out_ += '[';
        out_ += lower;
        out_ += char(lower - 'a' + 'A');
        out_ += ']';
        break;
      case CaseMode::insensitive: out_.push_back(lower); break;
    }
  } else if (is_ascii_digit(c)) {
    out_.push_back(char(c));
  } else {
    out_ += hex_escape(c);
  }
  repeat_ = true;
}

std::optional<Failure> Translator::quantifier(std::string_view text) {
  if (!repeat_) return invalid("a quantifier with nothing to repeat");
  out_ += text;
  if (peek() == U'+') {
    if (!ecma()) return refused("possessive quantifier");
    // EcmaScript: the `+` stays and is read next as a quantifier with nothing to repeat.
  } else if (peek() == U'?') {
    ++pos_;
    out_ += '?';
  }
  repeat_ = false;
  return std::nullopt;
}

std::optional<Failure> Translator::group() {
  // The cursor is after `(`.
  if (peek() != U'?') {
    out_ += '(';
    ++depth_;
    repeat_ = false;
    return std::nullopt;
  }
  const auto next = peek(1);
  const auto after = peek(2);
  if (next == U':') {
    pos_ += 2;
    out_ += "(?:";
  } else if (next == U'=' || next == U'!' || (next == U'<' && (after == U'=' || after == U'!'))) {
    return refused("look-around");
  } else if (next == U'>') {
    return refused("atomic group");
  } else if ((next == U'<' && after) || (pcre() && next == U'P' && after == U'<')) {
    pos_ += next == U'<' ? 2 : 3;
    std::string name;
    while (!at_end() && text_[pos_] != U'>') {
      const char32_t c = text_[pos_++];
      if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return invalid("bad group name");
      name.push_back(char(c));
    }
    if (at_end() || name.empty() || is_ascii_digit(char32_t(name[0]))) return invalid("bad group name");
    ++pos_;  // `>`
    out_ += "(?P<" + name + ">";
  } else {
    return refused("inline flags or another `(?` group");
  }
  ++depth_;
  repeat_ = false;
  return std::nullopt;
}

Decoded Translator::hex_digits(std::size_t count) {
  char32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = peek();
    if (!c || !is_hex_digit(*c)) return invalid("bad hexadecimal escape");
    value = value * 16 + hex_value(*c);
    ++pos_;
  }
  return value;
}

Decoded Translator::braced_hex() {
  // The cursor is after `{`.
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (true) {
    const auto c = peek();
    if (!c) return invalid("bad \\x{...} escape");
    ++pos_;
    if (*c == U'}') break;
    if (!is_hex_digit(*c) || ++digits > 8) return invalid("bad \\x{...} escape");
    value = value * 16 + hex_value(*c);
  }
  if (digits == 0) return invalid("bad \\x{...} escape");
  return char32_t(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

Decoded Translator::decode_escape(char32_t letter) {
  Decoded decoded = NoCharacter{};
  switch (letter) {
    case 'f': decoded = char32_t(0x0C); break;
    case 'n': decoded = char32_t(0x0A); break;
    case 'r': decoded = char32_t(0x0D); break;
    case 't': decoded = char32_t(0x09); break;
    case 'v':
      if (ecma()) decoded = char32_t(0x0B);
      break;
    case 'u':
      if (!pcre()) decoded = hex_digits(4);
      break;
    case 'x':
      if (!ecma() && peek() == U'{') {
        ++pos_;
        decoded = braced_hex();
      } else {
        decoded = hex_digits(2);
      }
      break;
    default:
      if (is_punctuation_or_space(letter)) decoded = letter;
      break;
  }
  if (const auto* c = std::get_if<char32_t>(&decoded); c && ((*c >= 0xD800 && *c <= 0xDFFF) || *c > 0x10FFFF)) {
    return invalid("escape is not a character");
  }
  return decoded;
}

std::optional<Failure> Translator::escape() {
  // The cursor is after the backslash.
  if (at_end()) return invalid("trailing backslash");
  const char32_t c = text_[pos_++];
  repeat_ = true;
  if ((c == 'A' || c == 'z') && !ecma()) {
    out_ += c == 'A' ? "\\A" : "\\z";
    return std::nullopt;
  }
  if (c == 'b' || c == 'B') {
    if (java()) return refused("\\b (Java word characters are not ASCII)");
    // The engine's word boundary is over ASCII word characters.
    out_ += c == 'b' ? "\\b" : "\\B";
    return std::nullopt;
  }
  if (c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W') {
    out_ += render_escape_set(escape_set(c | 0x20, flavour_), c < 'a');
    return std::nullopt;
  }
  if (c == 'Q' && !ecma()) {
    while (!at_end()) {
      const char32_t quoted = text_[pos_];
      if (quoted == U'\\' && peek(1) == U'E') {
        pos_ += 2;
        break;
      }
      ++pos_;
      if (mode_ == CaseMode::insensitive && quoted >= 0x80) return refused("non-ASCII literal under ci");
      literal(quoted);
    }
    repeat_ = true;
    return std::nullopt;
  }
  const Decoded decoded = decode_escape(c);
  if (const auto* failure = std::get_if<Failure>(&decoded)) return *failure;
  if (const auto* character = std::get_if<char32_t>(&decoded)) {
    if (mode_ == CaseMode::insensitive && *character >= 0x80) return refused("non-ASCII literal under ci");
    literal(*character);
    return std::nullopt;
  }
  if (is_ascii_digit(c)) return refused("back-reference or octal escape");
  std::string letter;
  append_utf8(letter, c);
  return refused("escape \\" + letter);
}

std::optional<Failure> Translator::bracket_class() {
  // The cursor is after `[`.
  ClassSet set;
  if (peek() == U'^') {
    set.negate();
    ++pos_;
  }
  if (peek() == U']') return refused("a class starting with `]`");
  while (true) {
    if (at_end()) return invalid("unterminated character class");
    const char32_t c = text_[pos_++];
    if (c == U']') break;
    std::optional<char32_t> member;
    if (c == U'&' && peek() == U'&' && java()) return refused("class intersection `&&`");
    if (c == U'[') {
      if (java()) return refused("nested class (union)");
      if (pcre() && (peek() == U':' || peek() == U'.' || peek() == U'=')) return refused("POSIX class");
      member = c;
    } else if (c == U'\\') {
      if (at_end()) return invalid("trailing backslash");
      const char32_t letter = text_[pos_++];
      if (letter == 'D' || letter == 'S' || letter == 'W') {
        set.add_negated_piece(escape_set(letter | 0x20, flavour_));
        continue;
      }
      if (letter == 'd' || letter == 's' || letter == 'w') {
        set.merge(escape_set(letter, flavour_));
        continue;
      }
      if (letter == 'b' && !java()) {
        member = char32_t(0x08);
      } else {
        const Decoded decoded = decode_escape(letter);
        if (const auto* failure = std::get_if<Failure>(&decoded)) return *failure;
        if (std::holds_alternative<NoCharacter>(decoded)) {
          std::string text;
          append_utf8(text, letter);
          return refused("escape \\" + text + " in a class");
        }
        member = std::get<char32_t>(decoded);
      }
    } else {
      member = c;
    }
    // A member followed by `-` and something other than `]` starts a range.
    if (peek() == U'-' && peek(1) && peek(1) != U']') {
      ++pos_;  // `-`
      const char32_t end_char = text_[pos_++];
      char32_t end = end_char;
      if (end_char == U'[') {
        if (java()) return refused("nested class (union)");
      } else if (end_char == U'\\') {
        if (at_end()) return invalid("trailing backslash");
        const char32_t letter = text_[pos_++];
        const Decoded decoded = decode_escape(letter);
        if (const auto* failure = std::get_if<Failure>(&decoded)) return *failure;
        if (std::holds_alternative<NoCharacter>(decoded)) return refused("a class escape as a range end");
        end = std::get<char32_t>(decoded);
      }
      if (end < *member) return invalid("range out of order");
      set.add(*member, end);
    } else {
      set.add(*member, *member);
    }
  }
  if (mode_ == CaseMode::insensitive && set.non_ascii_member()) return refused("non-ASCII class member under ci");
  if (mode_ != CaseMode::sensitive) set.fold_letters(mode_);
  out_ += set.render();
  repeat_ = true;
  return std::nullopt;
}

std::optional<Failure> Translator::run() {
  while (!at_end()) {
    const char32_t c = text_[pos_++];
    std::optional<Failure> failure;
    switch (c) {
      case U'.':
        out_ += ecma()   ? "[^\\n\\r\\x{2028}\\x{2029}]"
                : java() ? "[^\\n\\r\\x{85}\\x{2028}\\x{2029}]"
                         : "[^\\n]";
        repeat_ = true;
        break;
      case U'^':
        out_ += '^';
        repeat_ = false;
        break;
      case U'$':
        if (depth_ != 0 || !(at_end() || peek() == U'|')) {
          return refused("`$` other than at the end of the pattern or of a top-level alternative");
        }
        out_ += '$';
        dollar_ = true;
        repeat_ = false;
        break;
      case U'|':
        out_ += '|';
        repeat_ = false;
        break;
      case U'(':
        failure = group();
        if (!failure && depth_ > regex_nesting_limit) {
          failure = invalid(fmt::format("groups nested more than {} deep", regex_nesting_limit));
        }
        break;
      case U')':
        if (depth_ == 0) return invalid("unbalanced `)`");
        out_ += ')';
        --depth_;
        repeat_ = true;
        break;
      case U'*':
      case U'+':
      case U'?': {
        const char text[2] = {char(c), 0};
        failure = quantifier(text);
        break;
      }
      case U'{': {
        std::size_t at = pos_;
        std::string digits;
        while (at < text_.size() && is_ascii_digit(text_[at])) digits.push_back(char(text_[at++]));
        std::string upper;
        bool comma = false;
        if (!digits.empty() && at < text_.size() && text_[at] == U',') {
          comma = true;
          ++at;
          while (at < text_.size() && is_ascii_digit(text_[at])) upper.push_back(char(text_[at++]));
        }
        if (!digits.empty() && at < text_.size() && text_[at] == U'}') {
          pos_ = at + 1;
          failure = quantifier("{" + digits + (comma ? "," + upper : "") + "}");
        } else if (java()) {
          return invalid("`{` is not a quantifier");
        } else {
          literal(c);
        }
        break;
      }
      case U'[': failure = bracket_class(); break;
      case U'\\': failure = escape(); break;
      default: literal(c); break;
    }
    if (failure) return failure;
  }
  if (depth_ > 0) return invalid("unbalanced `(`");
  return std::nullopt;
}

Error translation_error(const Failure& failure, Flavour flavour) {
  if (failure.unsupported) {
    return Error::unsupported(fmt::format("regex construct outside the residual executor's {} subset: {}",
                                          flavour_name(flavour), failure.detail));
  }
  return Error::evaluation(fmt::format("regex pattern does not compile as {}: {}", flavour_name(flavour), failure.detail));
}

bool is_line_terminator_tail(std::string_view subject, std::size_t& cut) {
  static constexpr std::string_view terminators[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\n", "\r"};
  for (const auto terminator : terminators) {
    if (subject.ends_with(terminator)) {
      cut = terminator.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view flavour_name(ir::RegexSyntax flavour) noexcept {
  switch (flavour) {
    case Flavour::ecma_script: return "EcmaScript";
    case Flavour::java: return "Java";
    case Flavour::pcre: return "Pcre";
  }
  return "?";
}

Result<TranslatedRegex> translate_regex_text(std::string_view pattern, ir::RegexSyntax flavour, ir::CaseMode mode) {
  if (mode == CaseMode::insensitive &&
      std::any_of(pattern.begin(), pattern.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80u) != 0; })) {
    return std::unexpected(translation_error(refused("a case-insensitive (ci) pattern with non-ASCII characters"), flavour));
  }
  Translator translator(decode_utf8(pattern), flavour, mode);
  if (auto failure = translator.run()) return std::unexpected(translation_error(*failure, flavour));
  TranslatedRegex out;
  out.text = std::move(translator.output());
  out.end_anchor = flavour == Flavour::ecma_script || !translator.saw_dollar() ? EndAnchor::none
                   : flavour == Flavour::java                                 ? EndAnchor::java
                                                                              : EndAnchor::pcre;
  out.lowercase_input = mode == CaseMode::insensitive;
  return out;
}

Result<TranslatedRegex> translate_regex(std::string_view pattern, ir::RegexSyntax flavour, ir::CaseMode mode) {
  auto translated = translate_regex_text(pattern, flavour, mode);
  if (!translated) return translated;
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  // The engine gives two thirds of this budget to the compiled program and the rest to its lazy
  // matching cache, so the program may reach the program limit.
  options.set_max_mem(regex_program_limit * 3 / 2);
  auto regex = std::make_shared<const re2::RE2>(translated->text, options);
  if (!regex->ok()) {
    if (regex->error_code() == re2::RE2::ErrorPatternTooLarge) {
      return std::unexpected(translation_error(refused("pattern too large"), flavour));
    }
    return std::unexpected(translation_error(invalid(regex->error()), flavour));
  }
  translated->regex = std::move(regex);
  return translated;
}

bool regex_matches(const TranslatedRegex& regex, std::string_view subject) {
  std::string lowered;
  if (regex.lowercase_input) {
    lowered = lower_text(subject);
    subject = lowered;
  }
  auto search = [&](std::string_view text) {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *regex.regex);
  };
  if (search(subject)) return true;
  switch (regex.end_anchor) {
    case EndAnchor::none: return false;
    case EndAnchor::java: {
      if (subject.ends_with("\r\n")) return search(subject.substr(0, subject.size() - 2));
      std::size_t cut = 0;
      if (is_line_terminator_tail(subject, cut)) return search(subject.substr(0, subject.size() - cut));
      return false;
    }
    case EndAnchor::pcre:
      if (subject.ends_with('\n')) return search(subject.substr(0, subject.size() - 1));
      return false;
  }
  return false;
}

}  // namespace vorel::residual
