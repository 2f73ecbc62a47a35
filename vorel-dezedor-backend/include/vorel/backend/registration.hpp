#pragma once
// The process-wide list on which every backend module puts its provider before start-up.
#include <memory>
#include <string_view>

namespace vorel::backend {

class BackendProvider;

/// One backend module's record: its name and the factory of its provider. Lives for the process.
struct BackendRegistration {
  std::string_view module_name;
  std::shared_ptr<const BackendProvider> (*factory)() = nullptr;
  const BackendRegistration* next = nullptr;  // set when the record joins the list
};

/// Adds `registration` to the process-wide list; lock-free, so a static initialiser may call it.
/// A record joins the list once; registering it again does nothing.
void register_backend(BackendRegistration& registration) noexcept;

/// Returns the first record of the process-wide list, or nullptr while it is empty.
[[nodiscard]] const BackendRegistration* registered_backends() noexcept;

}  // namespace vorel::backend
