#pragma once
// Every configured service built from its definitions and published into its entry: at start-up
// and on reload, and again when what a build depends on changes.
#include <expected>
#include <span>
#include <string>

#include "app/app.hpp"
#include "service_build/learned_collations.hpp"
#include "service_build/service_storage.hpp"

namespace vorel::server {

/// Prepares and builds every service of `config`, resolves what it stores in `databases` (the
/// configured ones, in name order) into its `storage` and publishes each one that builds. A
/// refused service is reported with its message ("services.<name>: ...") at level error and keeps
/// neither a built service nor a storage; the others are not affected.
void build_configured_services(const config::Config& config, const SocketAddress& listen_address,
                               std::span<const service_build::StorageDatabase> databases, App& app);

/// Builds `service` again from what it was prepared with and publishes the result, releasing the
/// service it replaces after the entry's lock. A refusal, qualified with the service's name,
/// leaves the running service in place.
[[nodiscard]] std::expected<void, std::string> rebuild_service(const config::Config& config, App& app, ServiceEntry& service);

/// Adds the collations database supervision learned to the service's prepared record and, when
/// that changed what it knows, rebuilds the service (`rebuild_service`); otherwise builds nothing.
[[nodiscard]] std::expected<void, std::string> rebuild_after_learned_collations(
    const config::Config& config, App& app, ServiceEntry& service, std::span<const service_build::LearnedCollation> learned);

}  // namespace vorel::server
