#include <vorel/backend/registry.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>

namespace vorel::backend {

std::expected<std::shared_ptr<const BackendProvider>, std::string> BackendRegistry::lookup(std::string_view kind) const {
  if (!duplicates_.empty()) return std::unexpected(duplicates_.front().message);
  for (const Entry& entry : providers_) {
    if (entry.provider->name() == kind) return entry.provider;
  }
  std::string names;
  for (const Entry& entry : providers_) {
    names += fmt::format("{}`{}`", names.empty() ? "" : ", ", entry.provider->name());
  }
  return std::unexpected(fmt::format("kind: `{}` is not supported by this build of the server; it supports {}", kind,
                                     names.empty() ? std::string("none") : names));
}

BackendRegistry build_backend_registry() {
  std::vector<const BackendRegistration*> registrations;
  for (const BackendRegistration* entry = registered_backends(); entry; entry = entry->next) {
    registrations.push_back(entry);
  }
  return build_backend_registry(registrations);
}

BackendRegistry build_backend_registry(std::span<const BackendRegistration* const> registrations) {
  std::vector<BackendRegistry::Entry> made;
  made.reserve(registrations.size());
  for (const BackendRegistration* registration : registrations) {
    made.push_back({.module_name = std::string(registration->module_name), .provider = registration->factory()});
  }
  std::ranges::stable_sort(made, [](const BackendRegistry::Entry& a, const BackendRegistry::Entry& b) {
    const std::string_view kind_a = a.provider->name(), kind_b = b.provider->name();
    if (kind_a != kind_b) return kind_a < kind_b;
    return a.module_name < b.module_name;
  });
  BackendRegistry registry;
  for (BackendRegistry::Entry& entry : made) {
    const std::string_view kind = entry.provider->name();
    const auto kept = std::ranges::find_if(registry.providers_, [&](const BackendRegistry::Entry& accepted) {
      return accepted.provider->name() == kind;
    });
    if (kept == registry.providers_.end()) {
      registry.providers_.push_back(std::move(entry));
      continue;
    }
    registry.duplicates_.push_back(
        {.kind = std::string(kind),
         .message = fmt::format("kind: `{}` is registered by both `{}` and `{}`; link only one of them into the server",
                                kind, kept->module_name, entry.module_name)});
  }
  return registry;
}

}  // namespace vorel::backend
