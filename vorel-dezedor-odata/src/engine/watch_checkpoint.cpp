#include <vorel/odata/watch_checkpoint.hpp>

#include <limits>

namespace vorel::odata {
namespace {

ODataError watch_conflict() { return ODataError(409, "WatchConflict", "the update does not follow the watch checkpoint"); }

bool same_membership(const Membership& a, const Membership& b) {
  if (a.index() != b.index()) return false;
  if (const auto* text = std::get_if<MembershipText>(&a)) {
    const auto& other = std::get<MembershipText>(b);
    return text->number == other.number && text->text.view() == other.text.view();
  }
  const auto& values = std::get<std::vector<ir::Value>>(a);
  const auto& other = std::get<std::vector<ir::Value>>(b);
  if (values.size() != other.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].eq(other[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::uint64_t> advance_watch_checkpoint(WatchCheckpoint& current, std::uint64_t revision, WatchCheckpoint update) {
  if (!(current.set == update.set)) {
    return std::unexpected(ODataError(410, "DeltaTokenInvalidated", "the change checkpoint can no longer be served"));
  }
  const bool same_epoch = current.epoch && update.epoch ? current.epoch->epoch == update.epoch->epoch
                                                        : current.epoch == update.epoch;
  if (current.source != update.source || !same_epoch) return std::unexpected(watch_conflict());
  if (revision == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(watch_conflict());
  const std::uint64_t next = revision + 1;
  if (current.revision == next && current.checkpoint == update.checkpoint) return next;
  if (current.revision == revision && update.previous && *update.previous == current.checkpoint) {
    update.revision = next;
    current = std::move(update);
    return next;
  }
  return std::unexpected(watch_conflict());
}

bool membership_unchanged(const std::shared_ptr<const Membership>& current, const CheckpointEpoch& epoch,
                          const std::shared_ptr<const Membership>& update, std::uint64_t position) {
  if (!current || !update) return false;
  if (current != update && !same_membership(*current, *update)) return false;
  return position <= epoch.horizon;
}

std::uint64_t checkpoint_retained_bytes(const WatchCheckpoint& checkpoint) {
  std::uint64_t bytes = 176;
  for (const auto& name : checkpoint.set.names) bytes += name.size();
  if (checkpoint.source) bytes += checkpoint.source->retained_bytes();
  if (checkpoint.epoch) {
    bytes += 56;
    if (checkpoint.epoch->entries) bytes += 8 * checkpoint.epoch->entries->size();
  }
  if (checkpoint.membership) {
    if (const auto* text = std::get_if<MembershipText>(checkpoint.membership.get())) {
      bytes += text->text.size();
    } else {
      bytes += 32 * std::get<std::vector<ir::Value>>(*checkpoint.membership).size();
    }
  }
  return bytes;
}

}  // namespace vorel::odata
