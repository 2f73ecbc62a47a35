#include "header_block_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel::platform::http {
namespace {

constexpr std::uint8_t data_type = 0x0;
constexpr std::uint8_t headers_type = 0x1;
constexpr std::uint8_t settings_type = 0x4;
constexpr std::uint8_t ping_type = 0x6;
constexpr std::uint8_t continuation_type = 0x9;
constexpr std::uint8_t end_stream = 0x1;
constexpr std::uint8_t end_headers = 0x4;

/// Where a header block is expected open: after `from` bytes and before `to` bytes have been taken.
struct OpenSpan {
  std::size_t from;
  std::size_t to;
  std::int32_t stream_id;
  std::uint64_t sequence;
};

class Wire {
 public:
  Wire() {
    const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    bytes.assign(preface.begin(), preface.end());
  }
  /// Appends a frame with a payload of `length` bytes; returns the offset where its payload starts.
  std::size_t frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, std::uint32_t length) {
    bytes.push_back(static_cast<std::uint8_t>(length >> 16));
    bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.push_back(type);
    bytes.push_back(flags);
    // The reserved high bit is set here: it is not part of the stream id.
    bytes.push_back(static_cast<std::uint8_t>((stream_id >> 24) | 0x80));
    bytes.push_back(static_cast<std::uint8_t>(stream_id >> 16));
    bytes.push_back(static_cast<std::uint8_t>(stream_id >> 8));
    bytes.push_back(static_cast<std::uint8_t>(stream_id));
    const auto payload_start = bytes.size();
    bytes.insert(bytes.end(), length, std::uint8_t{0x01});  // looks like a frame type: must be skipped
    return payload_start;
  }
  std::vector<std::uint8_t> bytes;
};

struct Scenario {
  Wire wire;
  std::vector<OpenSpan> open;
};

Scenario make_scenario() {
  Scenario s;
  auto& w = s.wire;
  w.frame(settings_type, 0, 0, 6);
  // A block in three frames on stream 1.
  const auto first = w.frame(headers_type, end_stream, 1, 5);
  w.frame(continuation_type, 0, 1, 4);
  w.frame(continuation_type, end_headers, 1, 3);
  s.open.push_back({first, w.bytes.size(), 1, 1});
  w.frame(data_type, 0, 1, 10);
  // A block in one frame with an empty payload: open only between its head and its payload.
  const auto empty = w.frame(headers_type, end_headers, 3, 0);
  (void)empty;
  // A long block in one frame (a length over 16 bits), then an empty CONTINUATION that ends it.
  const auto large = w.frame(headers_type, 0, 0x01020305, 70000);
  w.frame(continuation_type, end_headers, 0x01020305, 0);
  s.open.push_back({large, w.bytes.size(), 0x01020305, 3});
  w.frame(ping_type, 0, 0, 8);
  return s;
}

std::optional<OpenSpan> expected_at(const Scenario& s, std::size_t taken) {
  for (const auto& span : s.open) {
    if (taken >= span.from && taken < span.to) {
      return span;
    }
  }
  return std::nullopt;
}

TEST(HeaderBlockWatch, FollowsBlocksWhateverTheReadSizes) {
  const auto scenario = make_scenario();
  const auto& bytes = scenario.wire.bytes;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}, std::size_t{13},
                                  std::size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    HeaderBlockWatch watch;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
      const auto count = std::min(chunk, bytes.size() - taken);
      watch.take(std::span(bytes.data() + taken, count));
      taken += count;
      const auto open = watch.open_block();
      const auto expected = expected_at(scenario, taken);
      ASSERT_EQ(open.has_value(), expected.has_value()) << "after " << taken << " bytes";
      if (expected) {
        EXPECT_EQ(open->stream_id, expected->stream_id) << "after " << taken << " bytes";
        EXPECT_EQ(open->sequence, expected->sequence) << "after " << taken << " bytes";
      }
    }
  }
}

TEST(HeaderBlockWatch, ATrickledBlockStaysOneBlock) {
  Wire wire;
  wire.frame(headers_type, 0, 7, 3);
  for (int i = 0; i < 5; ++i) {
    wire.frame(continuation_type, 0, 7, 2);
  }
  HeaderBlockWatch watch;
  for (const auto byte : wire.bytes) {
    watch.take(std::span(&byte, 1));
  }
  ASSERT_TRUE(watch.open_block());
  EXPECT_EQ(watch.open_block()->stream_id, 7);
  EXPECT_EQ(watch.open_block()->sequence, 1u) << "CONTINUATION frames do not begin new blocks";
}

}  // namespace
}  // namespace vorel::platform::http
