#include <vorel/backend/registry.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>

namespace vorel::backend {
namespace {

// Kinds that other builds of the server serve, with the build feature that brings each in.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> known_kinds = {{
    {"mariadb", "mariadb"},
    {"postgres", "postgres"},
    {"tigerbeetle", "backend-tigerbeetle"},
    {"duckdb", "backend-duckdb"},
    {"sqlite", "backend-sqlite"},
    {"db2", "backend-db2"},
    {"mssql", "backend-mssql"},
    {"oracle", "backend-oracle"},
}};

}  // namespace

std::expected<std::shared_ptr<const BackendProvider>, std::string> BackendRegistry::lookup(std::string_view kind) const {
  if (!duplicates_.empty()) return std::unexpected(duplicates_.front().message);
  for (const Entry& entry : providers_) {
    if (entry.provider->name() == kind) return entry.provider;
  }
  for (const auto& [name, feature] : known_kinds) {
    if (name == kind) {
      return std::unexpected(fmt::format(
          "kind: `{}` needs the `{}` feature, which this build of the server was compiled without", kind, feature));
    }
  }
  std::string names;
  for (const Entry& entry : providers_) {
    names += fmt::format("{}`{}`", names.empty() ? "" : ", ", entry.provider->name());
  }
  return std::unexpected(fmt::format("kind: `{}` is not a backend this server has; it has {}", kind, names));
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
