#pragma once
// A configured service made ready for its builds: its definitions loaded, the database of each
// DataSource decided and the settings of its model build filled from its configuration. It is
// kept for the life of the application and is the input of every build of the service.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <vorel/config/config.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/rules_file.hpp>
#include <vorel/definitions/definition_set.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::server {
struct SocketAddress;
}  // namespace vorel::server

namespace vorel::server::service_build {

/// (entity set name, field name) -> collation name.
using LearnedCollations = std::map<std::pair<std::string, std::string>, std::string>;

struct PreparedService {
  std::string name;
  config::ServiceSection section;
  std::string public_url;                   // without trailing "/"
  definitions::DefinitionSet loaded;              // the definitions with the files they came from
  std::vector<platform::Json> definitions;  // the definition objects, in load order
  std::optional<std::string> database;      // the service's database name, configured or not
  std::map<std::string, std::string> datasource_databases;  // stored DataSource -> database name
  std::set<std::string> native_row_versions;                 // DataSources whose backend keeps a row version
  std::vector<config::RuleEntry> rules;                              // the rules file, in file order
  metadata::ServiceSettings settings;                        // the working settings every build copies

  /// Guards `discovered_collations`: database supervision adds to it while a build copies it.
  mutable std::mutex mutex;
  mutable LearnedCollations discovered_collations;
};

/// Returns the definition files of the service's `datasources` entries, in order: a directory's
/// definition files sorted by path, a named file whatever its name. Fails on the setting
/// `datasources`.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, config::ServiceSettingRefusal> service_definition_files(
    const config::ServiceSection& section, const std::filesystem::path& config_dir);

/// Prepares the service `name` of `config` published at `listen_address`. The refusal names the
/// setting of the service section it concerns ("datasources"), or none ("DataSource `X`: ...").
[[nodiscard]] std::expected<std::unique_ptr<PreparedService>, config::ServiceSettingRefusal> prepare_service(
    const config::Config& config, const std::string& name, const SocketAddress& listen_address);

}  // namespace vorel::server::service_build
