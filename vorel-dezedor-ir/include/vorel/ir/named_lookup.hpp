#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/time_span.hpp>

namespace vorel::ir {

/// Returns the first field whose `name` equals `name` byte for byte, or null.
template <class Field>
[[nodiscard]] const Field* find_field_by_name(std::span<const Field> fields, std::string_view name) {
  for (const Field& field : fields) {
    if (field.name.view() == name) return &field;
  }
  return nullptr;
}

/// Orders shared texts by their bytes, the shorter first on a common prefix.
struct SharedTextLess {
  using is_transparent = void;
  bool operator()(const SharedText& a, const SharedText& b) const noexcept { return a.view() < b.view(); }
  bool operator()(const SharedText& a, std::string_view b) const noexcept { return a.view() < b; }
  bool operator()(std::string_view a, const SharedText& b) const noexcept { return a < b.view(); }
};

/// Time limits by name, with a default for names not listed.
struct DurationTable {
  TimeSpan default_duration;
  std::map<SharedText, TimeSpan, SharedTextLess> by_name;
};

/// Returns the table's duration for `name`, or its default. Callers take the smaller of the
/// result and their own limit; zero leaves their limit as it is.
[[nodiscard]] TimeSpan duration_for_name(const DurationTable& table, std::string_view name);

/// Which capabilities (one-byte codes) the planner may use per entity set.
struct CapabilityTable {
  struct Entry {
    SharedText set;
    std::set<std::uint8_t> codes;
  };
  bool allow_all = false;
  std::vector<Entry> entries;

  /// Returns whether everything is allowed, or the entry of `set` holds `code`.
  [[nodiscard]] bool allows(std::string_view set, std::uint8_t code) const;
};

}  // namespace vorel::ir
