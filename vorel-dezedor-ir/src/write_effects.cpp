#include <vorel/ir/write_effects.hpp>

#include <algorithm>
#include <iterator>

namespace vorel::ir {
namespace {

// string_view compares bytes as unsigned chars, the shorter first on a common prefix.
bool before(const WriteEffectsEntry& entry, std::pair<std::string_view, std::string_view> target) {
  return std::pair(entry.set.view(), entry.database.view()) < target;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

WriteEffectsEntry& WriteEffects::entry(const SharedText& set, const SharedText& database) {
  const std::pair target(set.view(), database.view());
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), target, before);
  if (at != entries_.end() && at->set.view() == set.view() && at->database.view() == database.view()) return *at;
  WriteEffectsEntry fresh;
  fresh.set = set;
  fresh.database = database;
  return *entries_.insert(at, std::move(fresh));
}

const WriteEffectsEntry* WriteEffects::find(std::string_view set, std::string_view database) const {
  const std::pair target(set, database);
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), target, before);
  if (at != entries_.end() && at->set.view() == set && at->database.view() == database) return &*at;
  return nullptr;
}

void WriteEffects::merge(WriteEffects&& other) {
  for (WriteEffectsEntry& incoming : other.entries_) {
    WriteEffectsEntry& target = entry(incoming.set, incoming.database);
    append(target.rows, std::move(incoming.rows));
    append(target.keys, std::move(incoming.keys));
    append(target.rekeyed, std::move(incoming.rekeyed));
    append(target.removed, std::move(incoming.removed));
    target.flag = target.flag || incoming.flag;
  }
  other.entries_.clear();
}

}  // namespace vorel::ir
