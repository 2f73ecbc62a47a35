#pragma once
// The two row streams a fragment run returns: rows collected before the call returned, and rows
// arriving in batches from a read worker over a bounded channel.
#include <condition_variable>
#include <deque>
#include <mutex>

#include <vorel/sql/session.hpp>

namespace vorel::sql {

using RowBatch = std::vector<residual::RowItem>;

/// A bounded channel of row batches between one worker and one consumer. The worker waits while
/// it is full; the consumer waits while it is empty and open. Either side may leave early.
struct BatchChannel {
  explicit BatchChannel(std::size_t capacity) : capacity(capacity) {}

  /// Waits for room and queues the batch; false when the consumer is gone (the batch is dropped).
  bool send(RowBatch batch);
  /// The worker is done: the consumer drains what is queued, then sees the end.
  void close_sender();
  /// Waits for the next batch; nothing once the sender closed and the queue is empty.
  std::optional<RowBatch> receive();
  /// The consumer is gone: queued batches are dropped and the next send fails.
  void close_receiver();

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<RowBatch> queue;
  bool sender_closed = false;
  bool receiver_closed = false;
};

/// Yields the collected rows, then the trailer once.
class CollectedRows final : public residual::RowStream {
 public:
  explicit CollectedRows(ReadResult result) : result_(std::move(result)) {}
  std::optional<residual::RowItem> next() override;

 private:
  ReadResult result_;
  std::size_t next_ = 0;
  bool trailer_sent_ = false;
};

/// Drains the batches of a worker's channel. A channel that closes without a last item (a
/// worker that died inside its job) ends the stream with an error.
class ChannelRows final : public residual::RowStream {
 public:
  explicit ChannelRows(std::shared_ptr<BatchChannel> channel) : channel_(std::move(channel)) {}
  ~ChannelRows() override;
  std::optional<residual::RowItem> next() override;

 private:
  std::shared_ptr<BatchChannel> channel_;
  RowBatch batch_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace vorel::sql
