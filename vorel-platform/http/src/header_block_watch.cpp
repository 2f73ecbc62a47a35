#include "header_block_watch.hpp"

#include <algorithm>

namespace vorel::platform::http {

namespace {
constexpr std::uint8_t headers_type = 0x1;
constexpr std::uint8_t continuation_type = 0x9;
constexpr std::uint8_t end_headers_flag = 0x4;
}  // namespace

void HeaderBlockWatch::take(std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    if (preface_left_ > 0) {
      const auto count = std::min(preface_left_, bytes.size());
      preface_left_ -= count;
      bytes = bytes.subspan(count);
      continue;
    }
    if (in_payload_) {
      const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(payload_left_, bytes.size()));
      payload_left_ -= count;
      bytes = bytes.subspan(count);
      if (payload_left_ == 0) {
        payload_complete();
      }
      continue;
    }
    const auto count = std::min(head_.size() - head_filled_, bytes.size());
    std::copy_n(bytes.begin(), count, head_.begin() + static_cast<std::ptrdiff_t>(head_filled_));
    head_filled_ += count;
    bytes = bytes.subspan(count);
    if (head_filled_ == head_.size()) {
      frame_head_complete();
    }
  }
}

void HeaderBlockWatch::frame_head_complete() noexcept {
  head_filled_ = 0;
  payload_left_ = (std::uint32_t{head_[0]} << 16) | (std::uint32_t{head_[1]} << 8) | head_[2];
  const auto type = head_[3];
  const auto flags = head_[4];
  const auto stream_id = static_cast<std::int32_t>(((std::uint32_t{head_[5]} & 0x7f) << 24) |
                                                   (std::uint32_t{head_[6]} << 16) |
                                                   (std::uint32_t{head_[7]} << 8) | head_[8]);
  if (type == headers_type) {
    block_open_ = true;
    block_stream_ = stream_id;
    ++blocks_begun_;
  }
  // A CONTINUATION outside a block is the peer's protocol error; the session ends the connection.
  frame_ends_block_ = (type == headers_type || type == continuation_type) && (flags & end_headers_flag) != 0;
  in_payload_ = true;
  if (payload_left_ == 0) {
    payload_complete();
  }
}

void HeaderBlockWatch::payload_complete() noexcept {
  in_payload_ = false;
  if (frame_ends_block_) {
    block_open_ = false;
    frame_ends_block_ = false;
  }
}

std::optional<HeaderBlockWatch::OpenBlock> HeaderBlockWatch::open_block() const noexcept {
  if (!block_open_) {
    return std::nullopt;
  }
  return OpenBlock{block_stream_, blocks_begun_};
}

}  // namespace vorel::platform::http
