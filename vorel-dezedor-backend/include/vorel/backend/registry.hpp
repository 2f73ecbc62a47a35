#pragma once
// The backends of this build, one provider per kind, built from the registration list.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::backend {

class BackendProvider;
struct BackendRegistration;

class BackendRegistry {
 public:
  struct Entry {
    std::string module_name;
    std::shared_ptr<const BackendProvider> provider;
  };
  struct Duplicate {
    std::string kind;
    std::string message;
  };

  /// Returns the provider of `kind`. Fails with the first duplicate's message while any kind is
  /// claimed twice, and with a message naming the kinds this build has when none serves `kind`.
  [[nodiscard]] std::expected<std::shared_ptr<const BackendProvider>, std::string> lookup(std::string_view kind) const;

  /// Returns one entry per kind, ordered by kind and then module name.
  [[nodiscard]] const std::vector<Entry>& providers() const noexcept { return providers_; }
  /// Returns one entry per registration whose kind was already taken.
  [[nodiscard]] const std::vector<Duplicate>& duplicates() const noexcept { return duplicates_; }

 private:
  friend BackendRegistry build_backend_registry(std::span<const BackendRegistration* const> registrations);
  std::vector<Entry> providers_;
  std::vector<Duplicate> duplicates_;
};

/// Builds the registry from the process-wide registration list. Never fails: a kind claimed by
/// two modules is recorded, and the module whose name sorts first keeps it.
[[nodiscard]] BackendRegistry build_backend_registry();

/// Builds the registry from these registrations, in any order.
[[nodiscard]] BackendRegistry build_backend_registry(std::span<const BackendRegistration* const> registrations);

}  // namespace vorel::backend
