#include <vorel/postgres/pg_provider.hpp>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/postgres/pg_options.hpp>
#include <vorel/sql/backend_core.hpp>
#include <vorel/sql/dialect.hpp>

#include "pg_catalog.hpp"
#include "pg_database.hpp"
#include "pg_probe.hpp"

namespace vorel::postgres {
namespace {

class PostgresProvider final : public backend::BackendProvider {
 public:
  PostgresProvider()
      : BackendProvider({.default_schema = backend::SchemaSupport::named("public"),
                         .row_version_expression = "{row}.xmin",
                         .is_transactional = true,
                         .type_profile = {.default_collation = "default",
                                          .default_fraction_digits = 6,
                                          .max_fraction_digits = 6},
                         .tls = true,
                         .stores_job_state = true,
                         .generates_record_ids = true}) {}

  std::string_view name() const override { return "postgres"; }

  std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const override {
    if (auto options = checked_pg_options(section.options, section.pool.max); !options) return std::move(options.error());
    if (!section.url_env && !section.url_file && !section.host) {
      return std::string("a `postgres` database needs `url_env`, `url_file` or the parts form (`host`, `user`, ...)");
    }
    return std::nullopt;
  }

  backend::ProbeOutcome probe(std::string_view database, const config::DatabaseSection& section,
                              const ir::Plan& plan) const override {
    auto url = section_url(database, section);
    if (!url) return backend::ProbeOutcome{.kind = backend::ProbeOutcome::Kind::failed, .message = std::move(url.error())};
    return probe_pg(*url, database, section, plan);
  }

  Introspection introspect(std::string_view database, const config::DatabaseSection& section,
                           const backend::IntrospectionScope& scope) const override {
    auto url = section_url(database, section);
    if (!url) return Introspection{.kind = Introspection::Kind::failed, .message = std::move(url.error())};
    auto catalog = read_pg_catalog(*url, section, scope);
    if (!catalog) return Introspection{.kind = Introspection::Kind::failed, .message = std::move(catalog.error())};
    return Introspection{.kind = Introspection::Kind::catalog, .catalog = std::move(*catalog)};
  }

  std::optional<std::string> check_column_type(const backend::ColumnLayout& declared,
                                               const backend::IntrospectedColumn& column) const override {
    return pg_column_type_verdict(declared, column);
  }

  /// What the planner may push to a PostgreSQL database before it is connected: the dialect's own
  /// additions to a declaration; none when the database's options cannot be read.
  planner::CapabilitiesRef lowering_context(const config::DatabaseSection& section,
                                            const std::optional<std::string>&) const override {
    auto options = read_pg_options(section.options);
    if (!options) return {};
    auto caps = std::make_shared<planner::BackendCapabilities>();
    sql::adjust_caps(*caps, sql::postgres_dialect());
    return caps;
  }

  std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(
      const backend::OpenRequest& request) const override {
    auto url = section_url(request.database, *request.section, request.config_dir);
    if (!url) return std::unexpected(std::move(url.error()));
    auto database = PgDatabase::open(request, *url);
    if (!database) return std::unexpected(std::move(database.error()));
    return std::move(*database);
  }

 private:
  static std::expected<std::string, std::string> section_url(std::string_view database,
                                                             const config::DatabaseSection& section,
                                                             const std::filesystem::path& config_dir = {}) {
    auto resolved = config::resolve_database_connection(database, section, config_dir);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return config::connection_url(database, *resolved, "postgres");
  }
};

std::shared_ptr<const backend::BackendProvider> make_postgres_provider() { return postgres_provider(); }

}  // namespace

std::shared_ptr<const backend::BackendProvider> postgres_provider() {
  static const std::shared_ptr<const backend::BackendProvider> provider = std::make_shared<const PostgresProvider>();
  return provider;
}

backend::BackendRegistration& postgres_backend_registration() {
  static backend::BackendRegistration registration{.module_name = "vorel-dezedor-postgres",
                                                   .factory = &make_postgres_provider};
  return registration;
}

std::string url_host(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace vorel::postgres
