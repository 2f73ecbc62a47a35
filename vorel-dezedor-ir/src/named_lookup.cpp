#include <vorel/ir/named_lookup.hpp>

#include <algorithm>

namespace vorel::ir {

TimeSpan duration_for_name(const DurationTable& table, std::string_view name) {
  const auto found = table.by_name.find(name);
  return found != table.by_name.end() ? found->second : table.default_duration;
}

bool CapabilityTable::allows(std::string_view set, std::uint8_t code) const {
  if (allow_all) return true;
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.set.view() == set; });
  return entry != entries.end() && entry->codes.contains(code);
}

}  // namespace vorel::ir
