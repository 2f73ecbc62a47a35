#include <vorel/platform/cancel_scope.hpp>

#include <algorithm>

namespace vorel::platform {
namespace {

thread_local std::shared_ptr<CancelScope> current_scope;

}  // namespace

bool CancelRegistration::remove() {
  auto scope = scope_.lock();
  scope_.reset();
  return scope != nullptr && scope->remove(id_);
}

std::shared_ptr<CancelScope> CancelScope::create() {
  return std::shared_ptr<CancelScope>(new CancelScope());
}

void CancelScope::cancel() {
  std::vector<std::pair<std::uint64_t, Callback>> taken;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.load(std::memory_order_relaxed)) return;
    cancelled_.store(true, std::memory_order_release);
    taken.swap(callbacks_);
  }
  for (auto& [id, callback] : taken) callback();
}

CancelRegistration CancelScope::on_cancel(Callback callback) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load(std::memory_order_relaxed)) {
      const std::uint64_t id = next_id_++;
      callbacks_.emplace_back(id, std::move(callback));
      return CancelRegistration(weak_from_this(), id);
    }
  }
  callback();
  return {};
}

bool CancelScope::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const auto& entry) { return entry.first == id; });
  if (found == callbacks_.end()) return false;
  callbacks_.erase(found);
  return true;
}

std::shared_ptr<CancelScope> set_current_cancel_scope(std::shared_ptr<CancelScope> scope) {
  return std::exchange(current_scope, std::move(scope));
}

std::shared_ptr<CancelScope> current_cancel_scope() {
  return current_scope;
}

StopCheck StopCheck::current(std::optional<Clock::time_point> deadline) {
  return StopCheck(current_scope, deadline);
}

bool StopCheck::stop_requested() const noexcept {
  if (scope_ && scope_->is_cancelled()) return true;
  return deadline_ && Clock::now() >= *deadline_;
}

bool StopCheck::stop_requested_every(std::uint32_t stride) noexcept {
  if (++counted_ < stride) return false;
  counted_ = 0;
  return stop_requested();
}

}  // namespace vorel::platform
