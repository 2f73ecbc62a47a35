#pragma once
// Follows the frame boundaries of an HTTP/2 connection's incoming bytes to tell when a header
// block (a HEADERS frame and its CONTINUATION frames) is being received. The peer may send no
// other frame until the block ends, so at most one block is open at a time; a peer that trickles
// one holds the whole connection's input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vorel::platform::http {

class HeaderBlockWatch {
 public:
  struct OpenBlock {
    std::int32_t stream_id;
    std::uint64_t sequence;  // counts the blocks begun on the connection, from 1
  };

  /// Takes the next bytes received, the client connection preface first.
  void take(std::span<const std::uint8_t> bytes) noexcept;
  /// Returns the header block that has begun and not ended, if one has.
  [[nodiscard]] std::optional<OpenBlock> open_block() const noexcept;

 private:
  void frame_head_complete() noexcept;
  void payload_complete() noexcept;

  std::size_t preface_left_ = 24;
  std::array<std::uint8_t, 9> head_{};
  std::size_t head_filled_ = 0;
  std::uint32_t payload_left_ = 0;
  bool in_payload_ = false;
  bool frame_ends_block_ = false;
  bool block_open_ = false;
  std::int32_t block_stream_ = 0;
  std::uint64_t blocks_begun_ = 0;
};

}  // namespace vorel::platform::http
