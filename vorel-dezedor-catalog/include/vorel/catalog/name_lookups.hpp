#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

using ir::SharedText;

/// The code `find_code_by_name` gives for a name it does not know.
inline constexpr std::uint8_t absent_code = 255;

/// Returns a copy of the value of the first entry of that name, or the null value.
[[nodiscard]] ir::Value find_value_by_name(const std::vector<std::pair<SharedText, ir::Value>>& entries,
                                           std::string_view name);
/// Returns the value of the first entry of that name, or nothing; the entries must outlive it.
[[nodiscard]] const ir::Value* find_value_ref_by_name(const std::vector<std::pair<SharedText, ir::Value>>& entries,
                                                      std::string_view name) noexcept;
/// Returns the one-byte code of the first entry of that name, or `absent_code`.
[[nodiscard]] std::uint8_t find_code_by_name(const std::vector<std::pair<SharedText, std::uint8_t>>& entries,
                                             std::string_view name) noexcept;

/// Returns a copy of the value of the first entry of that name, or nothing.
template <class T>
[[nodiscard]] std::optional<T> find_by_name_40(const std::vector<std::pair<SharedText, T>>& entries,
                                               std::string_view name) {
  for (const auto& [entry_name, value] : entries) {
    if (entry_name == name) return value;
  }
  return std::nullopt;
}

/// Returns the first list, then each name of the second that the first does not hold; repeats
/// within the second list stay.
[[nodiscard]] std::vector<SharedText> merge_name_lists(const std::vector<SharedText>& first,
                                                       const std::vector<SharedText>& second);

/// One configured message text of a key, in one language or, without language, the fallback.
struct LocalizedMessage {
  SharedText key;
  std::optional<SharedText> language;
  std::optional<SharedText> text;
};

/// Returns the key's entry in the first preferred language that has one; when that entry has no
/// text, or no preferred language has one, the key's entry without language; else nothing.
[[nodiscard]] const LocalizedMessage* find_message(const std::vector<LocalizedMessage>& entries, std::string_view key,
                                                   const std::vector<std::string>& preferred_languages) noexcept;

}  // namespace vorel::catalog
