#include <vorel/catalog/name_lookups.hpp>

#include <algorithm>

namespace vorel::catalog {
namespace {

const LocalizedMessage* find_entry(const std::vector<LocalizedMessage>& entries, std::string_view key,
                                   std::optional<std::string_view> language) noexcept {
  for (const LocalizedMessage& entry : entries) {
    if (entry.key != key) continue;
    if (!language ? !entry.language : entry.language && *entry.language == *language) return &entry;
  }
  return nullptr;
}

}  // namespace

ir::Value find_value_by_name(const std::vector<std::pair<SharedText, ir::Value>>& entries, std::string_view name) {
  const ir::Value* value = find_value_ref_by_name(entries, name);
  return value ? *value : ir::Value::null();
}

const ir::Value* find_value_ref_by_name(const std::vector<std::pair<SharedText, ir::Value>>& entries,
                                        std::string_view name) noexcept {
  for (const auto& [entry_name, value] : entries) {
    if (entry_name == name) return &value;
  }
  return nullptr;
}

std::uint8_t find_code_by_name(const std::vector<std::pair<SharedText, std::uint8_t>>& entries,
                               std::string_view name) noexcept {
  return find_by_name_40(entries, name).value_or(absent_code);
}

std::vector<SharedText> merge_name_lists(const std::vector<SharedText>& first, const std::vector<SharedText>& second) {
  std::vector<SharedText> merged = first;
  for (const SharedText& name : second) {
    if (std::find(first.begin(), first.end(), name) == first.end()) merged.push_back(name);
  }
  return merged;
}

const LocalizedMessage* find_message(const std::vector<LocalizedMessage>& entries, std::string_view key,
                                     const std::vector<std::string>& preferred_languages) noexcept {
  // The first preferred language that has an entry decides; an entry without text there falls
  // back to the message without language rather than to the next language.
  for (const std::string& language : preferred_languages) {
    const LocalizedMessage* found = find_entry(entries, key, language);
    if (!found) continue;
    if (found->text) return found;
    break;
  }
  return find_entry(entries, key, std::nullopt);
}

}  // namespace vorel::catalog
