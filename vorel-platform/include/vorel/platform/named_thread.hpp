#pragma once
// Threads with a name and an optional stack size. The kernel keeps at most 15 bytes of a thread's
// name; the full name stays available to the thread itself for logs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::platform {

class NamedThread;

/// Starts `body` on a new thread named `name` with a stack of `stack_size` bytes (the system's
/// default when none); returns the error text when the thread cannot be started.
/// An exception escaping `body` ends the process, as with std::thread.
[[nodiscard]] std::expected<NamedThread, std::string> spawn_named_thread(
    std::string name, std::move_only_function<void()> body, std::optional<std::size_t> stack_size = std::nullopt);

/// A started thread; like std::thread, it must be joined or detached before it is destroyed.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();

  [[nodiscard]] bool joinable() const noexcept { return joinable_; }
  void join();
  void detach();

 private:
  friend std::expected<NamedThread, std::string> spawn_named_thread(std::string, std::move_only_function<void()>,
                                                                    std::optional<std::size_t>);
  std::uint64_t handle_ = 0;
  bool joinable_ = false;
};

/// Returns `name` cut to the 15 bytes the kernel keeps, never inside a UTF-8 sequence.
[[nodiscard]] std::string_view short_thread_name(std::string_view name) noexcept;

/// Returns the calling thread's full name: the one given to spawn_named_thread, else the kernel's.
[[nodiscard]] const std::string& current_thread_name();

}  // namespace vorel::platform
