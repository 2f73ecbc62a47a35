#pragma once
// The holder through which a service entry publishes its built service: requests copy the
// current pointer under a read lock, a rebuild swaps in the next one under the write lock.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vorel::server {

struct BuiltService;

template <class T>
class PublishedSlot {
 public:
  /// Returns the published value, or nullptr before the first publication; the read lock is
  /// held only while the pointer is copied.
  [[nodiscard]] std::shared_ptr<const T> current() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  /// Returns how many holders the published value has, the slot included; 0 when empty.
  [[nodiscard]] long holders() const {
    std::shared_lock lock(mutex_);
    return value_.use_count();
  }

  /// Replaces the published value. The replaced one is released only after the write lock is,
  /// so tearing down an old service never stalls the requests waiting to read the slot; requests
  /// that copied it keep it until they finish.
  void publish(std::shared_ptr<const T> next) {
    std::shared_ptr<const T> previous;
    {
      std::unique_lock lock(mutex_);
      previous = std::exchange(value_, std::move(next));
    }
  }

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const T> value_;
};

using BuiltServiceSlot = PublishedSlot<BuiltService>;

/// Publishes `built` into `slot`; its shared allocation is made before any lock is taken.
template <class T>
void publish_built_service(PublishedSlot<T>& slot, T built) {
  auto next = std::make_shared<const T>(std::move(built));
  slot.publish(std::move(next));
}

}  // namespace vorel::server
