#pragma once
// The service build driver: one prepared service, the server's settings and the service's opened
// databases in, one running service with its OData engine out, or one refusal. It publishes
// nothing; the caller swaps the result into the service's entry.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vorel/metadata/metadata_service.hpp>
#include <vorel/metadata/model_build.hpp>

#include "config_files/json_files.hpp"
#include "service_build/backend_reads.hpp"
#include "service_build/engine_settings.hpp"
#include "service_build/source_registry.hpp"

namespace vorel::config {
struct Config;
}  // namespace vorel::config

namespace vorel::odata {
class ODataEngine;
}  // namespace vorel::odata

namespace vorel::server::service_build {

struct PreparedService;

/// What every build of every service reads of the server.
struct ServerBuildSettings {
  const config::Config* config = nullptr;
  std::shared_ptr<const MessageCatalogs> messages;  // the catalogs of `i18n.messages`; may be null
  // The collation a text property without one of its own compares under: the default collation of
  // the service database's backend, "utf8mb4_bin" for a service without a database.
  std::string default_collation = "utf8mb4_bin";
};

struct RunningService {
  std::shared_ptr<const odata::ODataEngine> engine;
  SourceRegistry sources;
  std::shared_ptr<EngineCell> engine_cell;  // filled with `engine`
  std::shared_ptr<BackendReads> reads;      // the engine's read runner, bound once the databases are open
  EngineSettings settings;
  metadata::ServiceModel model;          // the main model
  std::shared_ptr<const metadata::MetadataService> metadata;  // every document, and `engine` again

  // What "service loaded" reports.
  std::vector<std::string> entity_sets;  // published, in catalog order
  std::vector<std::string> locales;      // the keys of `i18n.messages`
  std::uint64_t definition_files = 0;
  std::uint64_t server_rules = 0;
  std::uint64_t rules_not_enforced = 0;
  std::uint64_t metadata_diagnostics = 0;
};

/// Builds `prepared` completely, in the build's fixed order, logging its warnings. The refusal is
/// one text relative to the service section, for `qualify_service_message`.
[[nodiscard]] std::expected<RunningService, std::string> build_running_service(
    const ServerBuildSettings& server, const PreparedService& prepared, std::span<const OpenedDatabaseSource> databases);

}  // namespace vorel::server::service_build
