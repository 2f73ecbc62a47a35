#include "loop_state.hpp"

#include "connection.hpp"

namespace vorel::platform::http {

void LoopState::add(Connection& connection) {
  live_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard lock(mutex_);
  connection.next_ = first_;
  if (first_ != nullptr) {
    first_->previous_ = &connection;
  }
  first_ = &connection;
  if (forced()) {
    connection.post_forced_stop();
  } else if (graceful()) {
    connection.post_graceful_stop();
  }
}

void LoopState::remove(Connection& connection) {
  {
    std::lock_guard lock(mutex_);
    if (connection.previous_ != nullptr) {
      connection.previous_->next_ = connection.next_;
    } else {
      first_ = connection.next_;
    }
    if (connection.next_ != nullptr) {
      connection.next_->previous_ = connection.previous_;
    }
    connection.previous_ = connection.next_ = nullptr;
  }
  if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1 && graceful()) {
    wake_.try_send(boost::system::error_code());
  }
}

void LoopState::begin_graceful() {
  std::lock_guard lock(mutex_);
  graceful_.store(true, std::memory_order_release);
  for (auto* connection = first_; connection != nullptr; connection = connection->next_) {
    connection->post_graceful_stop();
  }
}

void LoopState::force_stop() {
  {
    std::lock_guard lock(mutex_);
    forced_.store(true, std::memory_order_release);
    for (auto* connection = first_; connection != nullptr; connection = connection->next_) {
      connection->post_forced_stop();
    }
  }
  wake_.try_send(boost::system::error_code());
}

}  // namespace vorel::platform::http
