#pragma once
// The interface every database backend implements, and the two objects a provider hands out once
// a database is open. The server reaches backends only through these, found by kind in the
// registry.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/backend/error.hpp>
#include <vorel/backend/provider_facts.hpp>
#include <vorel/backend/table_layout.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/planner/capabilities.hpp>

namespace vorel::ir {
class Plan;
}  // namespace vorel::ir

namespace vorel::config {
struct DatabaseSection;
struct ChangeSettings;
}  // namespace vorel::config

namespace vorel::backend {

/// What the services that use a database ask of its set-up.
struct SetupUsage {
  std::uint64_t datasource_count = 0;  // data-source paths named by those services
  bool reseed_action = false;          // some service enables the reseed action
  bool seed = false;                   // some service declares a `seed`
};

/// The answer of a one-off probe statement.
struct ProbeOutcome {
  enum class Kind : std::uint8_t { text, failed, unsupported };
  Kind kind = Kind::unsupported;
  std::optional<std::string> text;  // text: the first column of the first row, none without a row
  std::string message;              // failed
};

/// Connections in use, idle connections and the pool's maximum size; zeros without a pool.
struct PoolStatus {
  std::uint32_t in_use = 0;
  std::uint32_t idle = 0;
  std::uint32_t max = 0;
  friend bool operator==(const PoolStatus&, const PoolStatus&) = default;
};

/// What `open` is given.
struct OpenRequest {
  std::string_view database;              // the configured name
  const config::DatabaseSection* section = nullptr;
  std::span<const TableLayout> tables;    // what the published services need, in declaration order
  const TableSeed* seeds = nullptr;       // present when some service seeds the database
  bool reseed = false;                    // the opened database offers `reseed`
  std::filesystem::path config_dir;       // where a relative `url_file` or `password_file` is read from
};

/// The outcome of a reseed: done, refused with a message, or not offered by this database.
struct ReseedOutcome {
  enum class Kind : std::uint8_t { done, failed, not_available };
  Kind kind = Kind::not_available;
  std::string message;
};

class Backend;

/// One entity set of a service and the table that holds its rows.
struct SetBinding {
  ir::SourceRef set;  // the name under which the service's plans read the set
  std::string table;  // the table's name in the database, "schema.name" when it has a schema
  /// The expression a set whose tags are not its own columns reads its tag from, "{row}" standing
  /// for the row; none when the tag is made of columns or the set has none.
  std::optional<std::string> row_tag;
};

/// An open database, held by the server's record of it.
class OpenedDatabase {
 public:
  virtual ~OpenedDatabase() = default;
  // `start_change_tracking` arrives with change capture, whose change readers it hands out.

  /// Returns the executing backend of one service, or why a set has no table here. Every
  /// backend that serves sets supplies it; the default refuses, naming the first set.
  [[nodiscard]] virtual std::expected<std::shared_ptr<const Backend>, std::string> bind(
      std::span<const SetBinding> sets) const;

  /// Returns nothing while the database is healthy, else why not. A database whose backend has no
  /// health check is never reported healthy: the default answers `no_health_check`.
  [[nodiscard]] virtual std::optional<std::string> ping();
  /// Returns the number of seed rows loaded into each declared table when it was opened.
  [[nodiscard]] virtual SeedCounts seed_counts() const = 0;
  /// Puts every table back to its state right after it was seeded, where the database offers it.
  [[nodiscard]] virtual ReseedOutcome reseed() = 0;
  /// Returns a successor that serves `tables` and carries the data over, or nullptr when this
  /// database cannot be rebound.
  [[nodiscard]] virtual std::shared_ptr<OpenedDatabase> reopen(std::span<const TableLayout> tables,
                                                               const TableSeed* seeds);
  /// Returns true when the connections are plaintext or use TLS without certificate checks.
  [[nodiscard]] virtual bool connection_unverified() const { return false; }
  [[nodiscard]] virtual PoolStatus pool_status() const { return {}; }
  /// Ends the connections, waiting at most until `deadline`.
  virtual void close(std::chrono::steady_clock::time_point deadline);
};

/// One kind of database. Providers hold no state beyond their fixed facts; every operation may
/// run on any thread.
class BackendProvider {
 public:
  explicit BackendProvider(ProviderFacts facts) : facts_(std::move(facts)) {}
  virtual ~BackendProvider() = default;

  /// Returns the kind this provider serves, the `kind` of a database section.
  [[nodiscard]] virtual std::string_view name() const = 0;
  /// Returns the kind's fixed answers.
  [[nodiscard]] const ProviderFacts& facts() const noexcept { return facts_; }
  /// Returns why the section's connection settings are refused, or nothing.
  [[nodiscard]] virtual std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const = 0;
  /// Returns the warnings the `check` command prints for the section.
  [[nodiscard]] virtual std::vector<std::string> config_warnings(const config::DatabaseSection& section) const;
  /// Returns why the services' use of the database does not fit its `setup`, or nothing.
  [[nodiscard]] virtual std::optional<Error> check_setup(const config::DatabaseSection& section,
                                                         const SetupUsage& usage) const;
  /// Returns why change tracking cannot run on the database, or nothing.
  [[nodiscard]] virtual std::optional<std::string> check_change_tracking(std::string_view database,
                                                                         const config::ChangeSettings& settings) const;
  /// Returns why the backend cannot serve these tables, or nothing.
  [[nodiscard]] virtual std::optional<std::string> check_model(const config::DatabaseSection& section,
                                                               std::span<const TableLayout> tables) const;
  /// Runs `plan` once outside any pool and reads the first row's first column as text.
  [[nodiscard]] virtual ProbeOutcome probe(std::string_view database, const config::DatabaseSection& section,
                                           const ir::Plan& plan) const = 0;
  /// The catalog as read, or why it could not be read; `reads_no_catalog` for a backend
  /// without one.
  struct Introspection {
    enum class Kind : std::uint8_t { catalog, failed, reads_no_catalog };
    Kind kind = Kind::reads_no_catalog;
    IntrospectedCatalog catalog;
    std::string message;
  };
  [[nodiscard]] virtual Introspection introspect(std::string_view database, const config::DatabaseSection& section,
                                                 const IntrospectionScope& scope) const = 0;
  /// Returns why the column cannot hold the declared type, or nothing.
  [[nodiscard]] virtual std::optional<std::string> check_column_type(const ColumnLayout& declared,
                                                                     const IntrospectedColumn& column) const;
  /// Reads a column default from the catalog's text, where the backend keeps defaults as text.
  [[nodiscard]] virtual std::optional<ir::Value> parse_column_default(std::string_view text,
                                                                      const ir::ScalarType& type) const;
  /// Returns what the planner may push to the backend, given the connected server's facts.
  [[nodiscard]] virtual planner::CapabilitiesRef lowering_context(const config::DatabaseSection& section,
                                                                  const std::optional<std::string>& server_facts) const = 0;
  /// Opens the database, or says why it cannot.
  [[nodiscard]] virtual std::expected<std::shared_ptr<OpenedDatabase>, std::string> open(
      const OpenRequest& request) const = 0;

 private:
  ProviderFacts facts_;
};

/// The answer of the default `ping`.
inline constexpr std::string_view no_health_check = "this database provider has no health check";

/// The message of the default `check_change_tracking`.
inline constexpr std::string_view no_native_change_tracking = "this database provider does not support native change tracking";

/// Returns the refusal of services that name no data source on the database.
[[nodiscard]] Error no_datasources_refusal();

/// Runs the set-up check every provider gets unless it supplies its own.
[[nodiscard]] std::optional<Error> default_check_setup(const config::DatabaseSection& section, const SetupUsage& usage);

}  // namespace vorel::backend
