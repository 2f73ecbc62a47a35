// The row streams of fragment runs and the channel between a read worker and its consumer.
#include "session/streams.hpp"

namespace vorel::sql {

bool BatchChannel::send(RowBatch batch) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return receiver_closed || queue.size() < capacity; });
  if (receiver_closed) return false;
  queue.push_back(std::move(batch));
  lock.unlock();
  changed.notify_all();
  return true;
}

void BatchChannel::close_sender() {
  {
    std::lock_guard lock(mutex);
    sender_closed = true;
  }
  changed.notify_all();
}

std::optional<RowBatch> BatchChannel::receive() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return sender_closed || !queue.empty(); });
  if (queue.empty()) return std::nullopt;
  RowBatch batch = std::move(queue.front());
  queue.pop_front();
  lock.unlock();
  changed.notify_all();
  return batch;
}

void BatchChannel::close_receiver() {
  std::deque<RowBatch> dropped;
  {
    std::lock_guard lock(mutex);
    receiver_closed = true;
    dropped.swap(queue);
  }
  changed.notify_all();
}

std::optional<residual::RowItem> CollectedRows::next() {
  if (next_ < result_.rows.size()) return residual::RowItem(std::move(result_.rows[next_++]));
  if (trailer_sent_) return std::nullopt;
  trailer_sent_ = true;
  result_.rows.clear();
  return residual::RowItem(std::move(result_.trailer));
}

ChannelRows::~ChannelRows() {
  if (channel_) channel_->close_receiver();
}

std::optional<residual::RowItem> ChannelRows::next() {
  if (ended_) return std::nullopt;
  while (next_ >= batch_.size()) {
    batch_.clear();
    next_ = 0;
    auto batch = channel_->receive();
    if (!batch) {
      ended_ = true;
      channel_->close_receiver();
      channel_.reset();
      return residual::RowItem(
          ir::ExecError(ir::ExecError::Internal{ir::SharedText("a reader ended its rows without a trailer")}));
    }
    batch_ = std::move(*batch);
  }
  residual::RowItem item = std::move(batch_[next_++]);
  if (!std::holds_alternative<residual::Row>(item)) {
    // The trailer or the error is the last item of a well-formed stream.
    ended_ = true;
    batch_.clear();
    channel_->close_receiver();
    channel_.reset();
  }
  return item;
}

}  // namespace vorel::sql
