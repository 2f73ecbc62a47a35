#include <vorel/backend/registration.hpp>

#include <atomic>

namespace vorel::backend {
namespace {

std::atomic<const BackendRegistration*> list_head{nullptr};

bool on_list(const BackendRegistration& registration) {
  for (const BackendRegistration* entry = list_head.load(std::memory_order_acquire); entry; entry = entry->next) {
    if (entry == &registration) return true;
  }
  return false;
}

}  // namespace

void register_backend(BackendRegistration& registration) noexcept {
  if (on_list(registration)) return;
  const BackendRegistration* head = list_head.load(std::memory_order_acquire);
  do {
    registration.next = head;
  } while (!list_head.compare_exchange_weak(head, &registration, std::memory_order_release, std::memory_order_acquire));
}

const BackendRegistration* registered_backends() noexcept { return list_head.load(std::memory_order_acquire); }

}  // namespace vorel::backend
