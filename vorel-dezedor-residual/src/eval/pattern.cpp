#include <vorel/residual/pattern.hpp>

#include <vector>

#include <vorel/residual/collate.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/regex_cache.hpp>
#include <vorel/residual/resolve.hpp>

namespace vorel::residual {
namespace {

struct LikeToken {
  enum class Kind : std::uint8_t { any_run, one, literal };
  Kind kind;
  char32_t code_point = 0;
};

std::vector<LikeToken> like_tokens(std::u32string_view pattern) {
  std::vector<LikeToken> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    if (c == U'%') {
      tokens.push_back({LikeToken::Kind::any_run});
    } else if (c == U'_') {
      tokens.push_back({LikeToken::Kind::one});
    } else if (c == U'\\' && i + 1 < pattern.size()) {
      tokens.push_back({LikeToken::Kind::literal, pattern[++i]});
    } else {
      tokens.push_back({LikeToken::Kind::literal, c});
    }
  }
  return tokens;
}

}  // namespace

bool like_matches(std::uint8_t code, std::string_view subject_text, std::string_view pattern_text) {
  const std::u32string subject = folded_code_points(code, subject_text);
  const std::vector<LikeToken> tokens = like_tokens(folded_code_points(code, pattern_text));
  const std::size_t n = subject.size();
  const std::size_t m = tokens.size();
  std::size_t s = 0;
  std::size_t p = 0;
  std::optional<std::size_t> run_token;  // the last any-run token met
  std::size_t run_mark = 0;              // the subject position it has swallowed up to
  while (s < n) {
    if (p < m && tokens[p].kind == LikeToken::Kind::any_run) {
      run_token = p;
      run_mark = s;
      ++p;
    } else if (p < m && (tokens[p].kind == LikeToken::Kind::one || tokens[p].code_point == subject[s])) {
      ++s;
      ++p;
    } else if (run_token) {
      ++run_mark;
      s = run_mark;
      p = *run_token + 1;
    } else {
      return false;
    }
  }
  while (p < m && tokens[p].kind == LikeToken::Kind::any_run) ++p;
  return p == m;
}

Error like_without_collation() { return Error::evaluation("like without a collation"); }

RegexCache::RegexCache() : entries_(16, KeyHash{next_hash_keys().k0}) {}

std::size_t RegexCache::KeyHash::operator()(const Key& key) const noexcept {
  std::uint64_t hash = std::hash<std::string_view>()(key.text.view()) ^ seed;
  hash ^= (std::uint64_t(key.flavour) << 8 | std::uint64_t(key.mode)) * 0x9E3779B97F4A7C15ull;
  return std::size_t(hash ^ (hash >> 29));
}

Result<TranslatedRegex> RegexCache::get(const ir::SharedText& text, ir::RegexSyntax flavour, ir::CaseMode mode) {
  Key key{text, flavour, mode};
  if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
  auto outcome = translate_regex(text.view(), flavour, mode);
  ++translations_;
  if (entries_.size() >= capacity) entries_.clear();
  entries_.emplace(std::move(key), outcome);
  return outcome;
}

Result<TranslatedRegex> cached_regex(ResidualContext& ctx, const ir::SharedText& text, ir::RegexSyntax flavour,
                                     ir::CaseMode mode) {
  return ctx.regex_cache().get(text, flavour, mode);
}

Result<RegexOutcome> translate_literal_pattern(std::string_view pattern, ir::RegexSyntax syntax,
                                               ir::CaseMode case_mode) {
  auto translated = translate_regex(pattern, syntax, case_mode);
  if (translated) return RegexOutcome(std::make_shared<const TranslatedRegex>(std::move(*translated)));
  // A construct outside the subset stops compilation; a pattern that does not compile fails
  // only when a row reaches the match.
  if (translated.error().code() == ErrorCode::unsupported) return std::unexpected(std::move(translated.error()));
  return RegexOutcome(std::unexpected(std::move(translated.error())));
}

}  // namespace vorel::residual
