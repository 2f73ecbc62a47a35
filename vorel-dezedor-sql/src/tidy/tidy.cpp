// One left-to-right pass that drops parentheses whose removal cannot change how the statement
// parses: the operator inside binds tighter than the operators around them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/sql/finalize.hpp>

namespace vorel::sql {
namespace {

enum class Tok : std::uint8_t { word, quoted, open, close, comma, symbol };

struct Token {
  Tok kind;
  std::size_t begin;
  std::size_t end;
  std::string upper;  // words and symbols
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '?' || c >= 0x80;
}
bool is_quote(unsigned char c) { return c == '\'' || c == '"' || c == '`'; }

std::optional<std::vector<Token>> tokenize(std::string_view s, bool backslash_escapes) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (is_space(c)) {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 2;
    } else if (is_word_char(c)) {
      const auto start = i;
      while (i < s.size() && is_word_char(static_cast<unsigned char>(s[i]))) ++i;
      std::string upper(s.substr(start, i - start));
      for (auto& ch : upper) if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
      tokens.push_back({Tok::word, start, i, std::move(upper)});
    } else if (is_quote(c)) {
      const auto start = i++;
      bool closed = false;
      while (i < s.size()) {
        if (c == '\'' && backslash_escapes && s[i] == '\\') {
          i += 2;
          continue;
        }
        if (static_cast<unsigned char>(s[i]) == c) {
          if (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == c) {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) return std::nullopt;
      tokens.push_back({Tok::quoted, start, i, {}});
    } else if (c == '(' || c == ')' || c == ',') {
      tokens.push_back({c == '(' ? Tok::open : c == ')' ? Tok::close : Tok::comma, i, i + 1, {}});
      ++i;
    } else {
      const auto start = i;
      while (i < s.size()) {
        const auto d = static_cast<unsigned char>(s[i]);
        if (is_space(d) || is_word_char(d) || is_quote(d) || d == '(' || d == ')' || d == ',') break;
        if (d == '/' && i + 1 < s.size() && s[i + 1] == '*') break;
        ++i;
      }
      tokens.push_back({Tok::symbol, start, i, std::string(s.substr(start, i - start))});
    }
  }
  return tokens;
}

bool is_word(const Token& t, std::string_view w) { return t.kind == Tok::word && t.upper == w; }
template <std::size_t N>
bool word_in(const Token& t, const std::array<std::string_view, N>& words) {
  return t.kind == Tok::word && std::find(words.begin(), words.end(), t.upper) != words.end();
}

constexpr std::array<std::string_view, 17> candidate_words{"AND", "NOT", "DIV", "MOD", "WHEN", "THEN",
                                                           "ELSE", "CASE", "LIKE", "WHERE", "ILIKE", "SELECT",
                                                           "HAVING", "QUALIFY", "OR", "ON", "BY"};
constexpr std::array<std::string_view, 8> compare_words{"IS", "IN", "LIKE", "GLOB", "ILIKE", "RLIKE", "REGEXP", "ESCAPE"};
constexpr std::array<std::string_view, 25> boundary_words{
    "ON", "BY", "AS", "ASC", "END", "WHEN", "THEN", "ELSE", "CASE", "DESC", "FROM", "JOIN", "LEFT",
    "WHERE", "NULLS", "LIMIT", "ORDER", "GROUP", "UNION", "INNER", "SELECT", "HAVING", "OFFSET", "WINDOW", "QUALIFY"};
constexpr std::array<std::string_view, 18> unmodelled_words{
    "AS", "ASC", "END", "FROM", "WITH", "DESC", "THEN", "WHEN", "ELSE", "NULLS", "WHERE", "ORDER", "GROUP",
    "UNION", "FILTER", "SELECT", "DISTINCT", "BETWEEN"};

int symbol_level(std::string_view s) {
  if (s == "=" || s == "<" || s == ">" || s == "<=" || s == ">=" || s == "<>" || s == "!=" || s == "<=>") return 5;
  if (s == "+" || s == "-") return 7;
  if (s == "*" || s == "/" || s == "%") return 8;
  return 0;
}

// The binding level of a word seen from one side of the parentheses next to it: 0 for a clause
// boundary, 9 for a word that is no operator. A NOT binds differently from each side.
int word_level(const Token& t, int not_level) {
  if (word_in(t, boundary_words)) return 0;
  if (t.upper == "OR") return 2;
  if (t.upper == "AND") return 3;
  if (t.upper == "NOT") return not_level;
  if (word_in(t, compare_words) || t.upper == "BETWEEN") return 5;
  if (t.upper == "DIV" || t.upper == "MOD") return 8;
  return 9;
}

bool is_operator_word(const Token& t) {
  return is_word(t, "OR") || is_word(t, "AND") || is_word(t, "NOT") || is_word(t, "DIV") || is_word(t, "MOD") ||
         word_in(t, compare_words) || is_word(t, "BETWEEN");
}

class Tidier {
 public:
  Tidier(std::string_view sql, std::vector<Token> tokens) : sql_(sql), t_(std::move(tokens)) {}

  std::string run() {
    if (t_.empty() || !(is_word(t_[0], "SELECT") || is_word(t_[0], "WITH"))) return std::string(sql_);
    for (const auto& tok : t_) if (is_word(tok, "INSERT")) return std::string(sql_);
    match_.assign(t_.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind == Tok::open) stack.push_back(i);
      if (t_[i].kind == Tok::close) {
        if (stack.empty()) return std::string(sql_);
        match_[stack.back()] = i;
        match_[i] = stack.back();
        stack.pop_back();
      }
    }
    if (!stack.empty()) return std::string(sql_);
    removed_.assign(t_.size(), false);
    stay_.assign(t_.size(), false);
    mark_values_rows();
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind == Tok::open && !stay_[i] && removable(i)) {
        removed_[i] = true;
        removed_[match_[i]] = true;
      }
    }
    return rebuild();
  }

 private:
  void mark_values_rows() {
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (!is_word(t_[i], "VALUES") || t_[i + 1].kind != Tok::open) continue;
      std::size_t open = i + 1;
      for (;;) {
        stay_[open] = true;
        const auto close = match_[open];
        if (close + 2 < t_.size() && t_[close + 1].kind == Tok::comma && t_[close + 2].kind == Tok::open) {
          open = close + 2;
        } else {
          break;
        }
      }
    }
  }

  std::optional<std::size_t> live_before(std::size_t i) const {
    while (i > 0) {
      --i;
      if (!removed_[i]) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> live_after(std::size_t i) const {
    for (++i; i < t_.size(); ++i) if (!removed_[i]) return i;
    return std::nullopt;
  }

  bool removable(std::size_t open) {
    const auto left = live_before(open);
    if (!left) return false;
    const auto& l = t_[*left];
    const bool candidate = l.kind == Tok::symbol || l.kind == Tok::open || l.kind == Tok::comma ||
                           word_in(l, candidate_words);
    if (!candidate) return false;
    const auto close = match_[open];
    const int inner = inner_level(open + 1, close);
    if (inner < 0) return false;
    const int lv = left_level(*left);
    const auto right = live_after(close);
    const int rv = right ? right_level(*right) : 0;
    const int c = std::max(lv, rv);
    bool go = inner == 3 ? (c <= 3 && lv != 2 && rv != 2) : (inner > c || (inner == 2 && c == 2));
    if (go && (l.kind == Tok::open || l.kind == Tok::comma) && inside_list(open)) go = false;
    return go;
  }

  // Whether the innermost open parenthesis around `pos` belongs to IN, ANY, ALL, SOME or VALUES.
  bool inside_list(std::size_t pos) const {
    std::size_t i = pos;
    while (i > 0) {
      --i;
      if (t_[i].kind == Tok::close) {
        i = match_[i];
        continue;
      }
      if (t_[i].kind == Tok::open && !removed_[i]) {
        if (i + 1 < t_.size() && is_word(t_[i + 1], "SELECT")) return false;
        const auto before = live_before(i);
        if (!before) return false;
        const auto& b = t_[*before];
        return is_word(b, "IN") || is_word(b, "ANY") || is_word(b, "ALL") || is_word(b, "SOME") || is_word(b, "VALUES");
      }
    }
    return false;
  }

  bool is_operand_token(std::size_t i) const {
    const auto& t = t_[i];
    if (t.kind == Tok::quoted || t.kind == Tok::close) return true;
    if (t.kind == Tok::word) return !is_operator_word(t) && !is_word(t, "BY") && !is_word(t, "WHERE") && !is_word(t, "SELECT");
    return false;
  }

  int left_level(std::size_t i) const {
    const auto& t = t_[i];
    if (t.kind == Tok::open || t.kind == Tok::comma) return 0;
    if (t.kind == Tok::symbol) {
      if (t.upper == "+" || t.upper == "-") {
        const auto before = live_before(i);
        return before && is_operand_token(*before) ? 7 : 9;
      }
      const int level = symbol_level(t.upper);
      return level ? level : 9;
    }
    if (t.kind == Tok::word) return word_level(t, 9);
    return 9;
  }

  int right_level(std::size_t i) const {
    const auto& t = t_[i];
    if (t.kind == Tok::close || t.kind == Tok::comma) return 0;
    if (t.kind == Tok::symbol) {
      const int level = symbol_level(t.upper);
      return level ? level : 9;
    }
    if (t.kind == Tok::word) return word_level(t, 5);
    return 9;
  }

  // The lowest operator level between `begin` and `end` at the top level; -1 when the
  // parentheses must stay whatever surrounds them, 1 when the content is not modelled.
  int inner_level(std::size_t begin, std::size_t end) const {
    if (begin >= end) return 1;
    if (is_word(t_[begin], "SELECT") || is_word(t_[begin], "WITH") || is_word(t_[begin], "VALUES")) return -1;
    bool between = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (t_[i].kind == Tok::open) {
        i = match_[i];
        continue;
      }
      if (t_[i].kind == Tok::comma) return -1;
      if (is_word(t_[i], "BETWEEN")) between = true;
    }
    int lowest = 100;
    bool postfix = false;
    bool have_operand = false;      // the last thing read was an operand
    bool operand_is_word = false;  // ... and it was a bare word (a call may follow)
    auto op = [&](int level) {
      lowest = std::min(lowest, level);
      have_operand = false;
      operand_is_word = false;
    };
    for (std::size_t i = begin; i < end; ++i) {
      const auto& t = t_[i];
      if (t.kind == Tok::open) {
        if (have_operand && !operand_is_word) return 1;
        i = match_[i];
        have_operand = true;
        operand_is_word = false;
        continue;
      }
      if (t.kind == Tok::close || t.kind == Tok::comma) return 1;
      if (t.kind == Tok::quoted) {
        if (have_operand) return 1;
        have_operand = true;
        operand_is_word = false;
        continue;
      }
      if (t.kind == Tok::symbol) {
        if (t.upper == "." && have_operand && i + 1 < end &&
            (t_[i + 1].kind == Tok::word || t_[i + 1].kind == Tok::quoted)) {
          ++i;
          operand_is_word = t_[i].kind == Tok::word;
          continue;
        }
        if (t.upper == "::" && have_operand && i + 1 < end && t_[i + 1].kind == Tok::word) {
          ++i;
          postfix = true;
          operand_is_word = false;
          continue;
        }
        const int level = symbol_level(t.upper);
        if (!level || !have_operand) return 1;
        op(level);
        continue;
      }
      // A word.
      if (i != begin && is_word(t, "SELECT")) return 1;
      if (word_in(t, unmodelled_words)) return 1;
      if (t.upper == "OR" || t.upper == "AND") {
        if (between || !have_operand) return 1;
        op(t.upper == "OR" ? 2 : 3);
        continue;
      }
      if (t.upper == "NOT") {
        if (have_operand) {
          op(5);
          // NOT LIKE, NOT IN and the like: the word after belongs to the same operator.
          if (i + 1 < end && word_in(t_[i + 1], compare_words) && !is_word(t_[i + 1], "IS")) ++i;
        } else {
          op(4);
        }
        continue;
      }
      if (t.upper == "IS") {
        if (!have_operand) return 1;
        op(5);
        while (i + 1 < end && (is_word(t_[i + 1], "NOT") || is_word(t_[i + 1], "DISTINCT") || is_word(t_[i + 1], "FROM"))) ++i;
        continue;
      }
      if (word_in(t, compare_words)) {
        if (!have_operand) return 1;
        op(5);
        continue;
      }
      if (t.upper == "DIV" || t.upper == "MOD") {
        if (!have_operand) return 1;
        op(8);
        continue;
      }
      if (t.upper == "OVER") {
        if (!have_operand || i + 1 >= end || t_[i + 1].kind != Tok::open) return 1;
        i = match_[i + 1];
        operand_is_word = false;
        continue;
      }
      if (t.upper == "COLLATE") {
        if (!have_operand || i + 1 >= end || (t_[i + 1].kind != Tok::word && t_[i + 1].kind != Tok::quoted)) return 1;
        ++i;
        postfix = true;
        operand_is_word = false;
        continue;
      }
      if (t.upper == "CASE") {
        if (have_operand) return 1;
        int depth = 1;
        std::size_t j = i + 1;
        for (; j < end && depth > 0; ++j) {
          if (t_[j].kind == Tok::open) j = match_[j];
          else if (is_word(t_[j], "CASE")) ++depth;
          else if (is_word(t_[j], "END")) --depth;
        }
        if (depth > 0) return 1;
        i = j - 1;
        have_operand = true;
        operand_is_word = false;
        continue;
      }
      if (have_operand) return 1;
      have_operand = true;
      operand_is_word = true;
    }
    if (!have_operand) return 1;  // no token, or an operator last
    if (lowest == 100) return postfix ? 9 : 10;
    return lowest;
  }

  std::string rebuild() const {
    std::string out;
    out.reserve(sql_.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (!removed_[i]) continue;
      const auto at = t_[i].begin;
      out.append(sql_.substr(pos, at - pos));
      pos = at + 1;
      const bool word_before = at > 0 && is_word_char(static_cast<unsigned char>(sql_[at - 1]));
      const bool word_after = at + 1 < sql_.size() && is_word_char(static_cast<unsigned char>(sql_[at + 1]));
      if (word_before && word_after) out += ' ';
    }
    out.append(sql_.substr(pos));
    return out;
  }

  std::string_view sql_;
  std::vector<Token> t_;
  std::vector<std::size_t> match_;
  std::vector<bool> removed_;
  std::vector<bool> stay_;
};

}  // namespace

std::string tidy_parentheses(std::string_view sql, bool backslash_escapes) {
  auto tokens = tokenize(sql, backslash_escapes);
  if (!tokens) return std::string(sql);
  return Tidier(sql, std::move(*tokens)).run();
}

}  // namespace vorel::sql
