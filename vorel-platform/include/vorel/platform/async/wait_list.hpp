#pragma once
// The list of coroutines waiting on a notification or channel. Its links live in the waiting
// coroutines' frames, so waiting allocates nothing in the owner, and an owner can be a static value.
namespace vorel::platform::detail {

struct WaitLink {
  WaitLink* previous = nullptr;
  WaitLink* next = nullptr;
  bool linked = false;
};

/// A first-in first-out list of waits; every call is made under the owner's lock.
class WaitList {
 public:
  constexpr WaitList() noexcept = default;

  [[nodiscard]] bool empty() const noexcept { return head_ == nullptr; }

  void push_back(WaitLink& link) noexcept {
    link.previous = tail_;
    link.next = nullptr;
    link.linked = true;
    (tail_ != nullptr ? tail_->next : head_) = &link;
    tail_ = &link;
  }

  /// Unlinks and returns the oldest wait, or null when none waits.
  WaitLink* pop_front() noexcept {
    WaitLink* link = head_;
    if (link != nullptr) remove(*link);
    return link;
  }

  void remove(WaitLink& link) noexcept {
    (link.previous != nullptr ? link.previous->next : head_) = link.next;
    (link.next != nullptr ? link.next->previous : tail_) = link.previous;
    link.previous = link.next = nullptr;
    link.linked = false;
  }

 private:
  WaitLink* head_ = nullptr;
  WaitLink* tail_ = nullptr;
};

}  // namespace vorel::platform::detail
