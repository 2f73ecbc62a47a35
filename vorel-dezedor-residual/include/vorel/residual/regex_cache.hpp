#pragma once
// The per-run cache of patterns that are not literal in the program: each distinct (text,
// flavour, case mode) is translated once per run, successes and failures alike.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/residual/regex.hpp>

namespace vorel::residual {

/// Keeps the translation outcomes of up to 256 patterns for one run; the 257th empties it.
class RegexCache {
 public:
  static constexpr std::size_t capacity = 256;

  RegexCache();
  /// Returns the outcome of translating `text`, translating it on first use.
  [[nodiscard]] Result<TranslatedRegex> get(const ir::SharedText& text, ir::RegexSyntax flavour, ir::CaseMode mode);
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// Returns how many translations this cache has run.
  [[nodiscard]] std::size_t translations() const noexcept { return translations_; }

 private:
  struct Key {
    ir::SharedText text;
    ir::RegexSyntax flavour;
    ir::CaseMode mode;
    friend bool operator==(const Key& a, const Key& b) noexcept {
      return a.flavour == b.flavour && a.mode == b.mode && a.text.view() == b.text.view();
    }
  };
  struct KeyHash {
    std::uint64_t seed = 0;
    std::size_t operator()(const Key& key) const noexcept;
  };
  std::unordered_map<Key, Result<TranslatedRegex>, KeyHash> entries_;
  std::size_t translations_ = 0;
};

}  // namespace vorel::residual
