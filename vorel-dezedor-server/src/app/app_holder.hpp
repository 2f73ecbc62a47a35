#pragma once
// The running application behind a read-write lock. Readers copy the pointer and let go at once,
// so a request runs to its end on the application it started with.
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "app/app.hpp"

namespace vorel::server {

class AppHolder {
 public:
  explicit AppHolder(std::shared_ptr<App> app) : app_(std::move(app)) {}

  [[nodiscard]] std::shared_ptr<App> read() const {
    std::shared_lock lock(mutex_);
    return app_;
  }

  /// Puts `next` in and returns the application it replaced.
  std::shared_ptr<App> swap(std::shared_ptr<App> next) {
    std::unique_lock lock(mutex_);
    app_.swap(next);
    return next;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<App> app_;
};

}  // namespace vorel::server
