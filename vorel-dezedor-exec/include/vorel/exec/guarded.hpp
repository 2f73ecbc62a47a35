#pragma once
// A value behind a mutual-exclusion lock that remembers when a holder failed while holding it
// (an exception left the guarded section). Readers may ignore the mark; nothing is raised.
#include <exception>
#include <mutex>

namespace vorel::exec {

template <class T>
class Guarded {
 public:
  class Access {
   public:
    explicit Access(Guarded& owner) : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Access() {
      if (std::uncaught_exceptions() > exceptions_) owner_.broken_ = true;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    [[nodiscard]] T& value() noexcept { return owner_.value_; }
    [[nodiscard]] bool broken() const noexcept { return owner_.broken_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  [[nodiscard]] Access lock() { return Access(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace vorel::exec
