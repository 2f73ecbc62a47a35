#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// The identity of a tracked set: a kind and four names.
struct TrackedSetIdentity {
  std::uint32_t kind = 0;
  std::array<ir::SharedText, 4> names;

  friend bool operator==(const TrackedSetIdentity&, const TrackedSetIdentity&) = default;
};

/// The source a checkpoint was taken from; compared by identity.
class TrackedSource {
 public:
  virtual ~TrackedSource() = default;
  /// Returns how many bytes the source keeps alive for its checkpoints.
  [[nodiscard]] virtual std::uint64_t retained_bytes() const = 0;
};

/// The epoch a checkpoint belongs to.
struct CheckpointEpoch {
  std::uint64_t epoch = 0;
  std::uint64_t horizon = 0;
  std::optional<std::vector<std::array<std::uint8_t, 8>>> entries;
};

/// Which rows a watched set held: a text with a number, or a list of values.
struct MembershipText {
  ir::SharedText text;
  std::uint64_t number = 0;
};
using Membership = std::variant<MembershipText, std::vector<ir::Value>>;

/// The change-tracking checkpoint a watch's client has acknowledged.
struct WatchCheckpoint {
  std::optional<ir::UInt128> previous;  // the checkpoint this one was taken after
  ir::UInt128 checkpoint = 0;
  TrackedSetIdentity set;
  std::shared_ptr<const TrackedSource> source;
  std::shared_ptr<const CheckpointEpoch> epoch;
  std::shared_ptr<const Membership> membership;
  std::uint64_t revision = 0;
};

/// Moves a watch to `update` when it follows the current checkpoint at the client's revision;
/// returns the new revision. A repeated advance succeeds without change.
[[nodiscard]] Result<std::uint64_t> advance_watch_checkpoint(WatchCheckpoint& current, std::uint64_t revision,
                                                             WatchCheckpoint update);

/// Returns whether both memberships are present and equal and `position` is within the horizon.
[[nodiscard]] bool membership_unchanged(const std::shared_ptr<const Membership>& current, const CheckpointEpoch& epoch,
                                        const std::shared_ptr<const Membership>& update, std::uint64_t position);

/// Returns the bytes a remembered checkpoint keeps alive.
[[nodiscard]] std::uint64_t checkpoint_retained_bytes(const WatchCheckpoint& checkpoint);

}  // namespace vorel::odata
