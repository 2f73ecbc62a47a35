#include <vorel/odata/watch_checkpoint.hpp>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

class Source final : public TrackedSource {
 public:
  std::uint64_t retained_bytes() const override { return 1000; }
};

struct Fixture {
  std::shared_ptr<const TrackedSource> source = std::make_shared<Source>();
  std::shared_ptr<const CheckpointEpoch> epoch = std::make_shared<CheckpointEpoch>(CheckpointEpoch{7, 100, std::nullopt});

  WatchCheckpoint checkpoint(ir::UInt128 id, std::optional<ir::UInt128> previous, std::uint64_t revision = 0) const {
    return WatchCheckpoint{.previous = previous,
                           .checkpoint = id,
                           .set = TrackedSetIdentity{1, {ir::SharedText("main"), ir::SharedText("public"),
                                                         ir::SharedText("orders"), ir::SharedText("Orders")}},
                           .source = source,
                           .epoch = epoch,
                           .revision = revision};
  }
};

TEST(AdvanceWatchCheckpoint, MovesToAnUpdateThatFollowsAndRepeatsHarmlessly) {
  const Fixture f;
  auto current = f.checkpoint(10, std::nullopt, 3);
  EXPECT_EQ(advance_watch_checkpoint(current, 3, f.checkpoint(11, 10)), 4u);
  EXPECT_EQ(current.checkpoint, ir::UInt128(11));
  EXPECT_EQ(current.revision, 4u);
  // The same advance again: nothing changes.
  EXPECT_EQ(advance_watch_checkpoint(current, 3, f.checkpoint(11, 10)), 4u);
  EXPECT_EQ(current.revision, 4u);
}

TEST(AdvanceWatchCheckpoint, RefusesWhatDoesNotFollow) {
  const Fixture f;
  auto current = f.checkpoint(10, std::nullopt, 3);
  const auto refuse = [&](WatchCheckpoint update, std::uint64_t revision, std::uint16_t status) {
    auto result = advance_watch_checkpoint(current, revision, std::move(update));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, status);
    EXPECT_EQ(current.checkpoint, ir::UInt128(10));
    EXPECT_EQ(current.revision, 3u);
  };
  refuse(f.checkpoint(12, 11), 3, 409);                                     // taken after another checkpoint
  refuse(f.checkpoint(11, 10), 2, 409);                                     // a stale revision
  refuse(f.checkpoint(11, 10), std::numeric_limits<std::uint64_t>::max(), 409);
  auto other_set = f.checkpoint(11, 10);
  other_set.set.names[3] = ir::SharedText("Lines");
  refuse(other_set, 3, 410);
  auto other_source = f.checkpoint(11, 10);
  other_source.source = std::make_shared<Source>();
  refuse(other_source, 3, 409);
  auto other_epoch = f.checkpoint(11, 10);
  other_epoch.epoch = std::make_shared<CheckpointEpoch>(CheckpointEpoch{8, 100, std::nullopt});
  refuse(other_epoch, 3, 409);
}

TEST(MembershipUnchanged, ComparesMembershipsAndTheHorizon) {
  const CheckpointEpoch epoch{7, 100, std::nullopt};
  auto shared = std::make_shared<const Membership>(MembershipText{ir::SharedText("a"), 1});
  auto equal = std::make_shared<const Membership>(MembershipText{ir::SharedText("a"), 1});
  auto values = std::make_shared<const Membership>(std::vector<ir::Value>{ir::Value::int64(1)});
  EXPECT_TRUE(membership_unchanged(shared, epoch, shared, 100));
  EXPECT_FALSE(membership_unchanged(shared, epoch, shared, 101));
  EXPECT_TRUE(membership_unchanged(shared, epoch, equal, 5));
  EXPECT_FALSE(membership_unchanged(shared, epoch, values, 5));
  EXPECT_FALSE(membership_unchanged(nullptr, epoch, shared, 5));
  EXPECT_TRUE(membership_unchanged(values, epoch, std::make_shared<const Membership>(std::vector<ir::Value>{ir::Value::int64(1)}), 5));
}

TEST(CheckpointRetainedBytes, AddsTheRecordItsNamesSourceEpochAndMembership) {
  const Fixture f;
  auto checkpoint = f.checkpoint(1, std::nullopt);
  checkpoint.epoch = std::make_shared<CheckpointEpoch>(CheckpointEpoch{7, 100, std::vector<std::array<std::uint8_t, 8>>(3)});
  checkpoint.membership = std::make_shared<const Membership>(std::vector<ir::Value>(2));
  // 176 + (4 + 6 + 6 + 6) + 1000 + (56 + 24) + 64
  EXPECT_EQ(checkpoint_retained_bytes(checkpoint), 176u + 22u + 1000u + 80u + 64u);
}

}  // namespace
}  // namespace vorel::odata
