#include <vorel/sqlite/provider.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include <vorel/backend/schema_recreate.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/sql/backend_core.hpp>
#include <vorel/sql/pool/pool_settings.hpp>
#include <vorel/sqlite/catalog.hpp>
#include <vorel/sqlite/instance.hpp>
#include <vorel/sqlite/probe.hpp>
#include <vorel/sqlite/schema.hpp>
#include <vorel/sqlite/session.hpp>
#include <vorel/sqlite/stored_checks.hpp>

namespace vorel::sqlite {
namespace {

constexpr std::string_view collation_message =
    "SQLite field `{}`: collation must be BINARY or NOCASE; other collations are unsupported";

bool known_collation(const std::optional<std::string>& collation) {
  return !collation || *collation == "BINARY" || *collation == "NOCASE";
}

// The path a database entry names: a file path or ":memory:", never a SQLite URI.
// A relative `url_file` is read from `config_dir`, the configuration file's directory.
std::expected<std::string, std::string> resolve_path(std::string_view name, const config::DatabaseSection& section,
                                                     const std::filesystem::path& config_dir = ".") {
  auto resolved = config::resolve_database_connection(name, section, config_dir);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto* url = std::get_if<config::ConnectionUrl>(&*resolved);
  if (url == nullptr) return std::unexpected(std::string("SQLite takes a path from url_env or url_file"));
  if (url->url.starts_with("file:")) {
    return std::unexpected(
        std::string("SQLite takes a file path, not a SQLite URI (ATTACH and URI options are not supported)"));
  }
  return url->url;
}

InstanceOptions instance_options(const std::string& path, const config::DatabaseSection& section) {
  InstanceOptions options;
  options.path = path;
  options.read_only = section.read_only;
  options.create = section.setup == config::Setup::recreate;
  options.pool = sql::pool_settings(section.pool);
  return options;
}

// The open instance for the entry, or a read-only one that lives only as long as the caller
// holds it.
std::expected<std::shared_ptr<SqliteInstance>, std::string> instance_for_reading(std::string_view name,
                                                                                 const config::DatabaseSection& section) {
  auto path = resolve_path(name, section);
  if (!path) return std::unexpected(std::move(path.error()));
  if (*path == ":memory:") return std::unexpected(std::string("SQLite :memory: cannot be opened read-only"));
  if (auto live = SqliteInstance::find(*path, section.read_only)) return live;
  InstanceOptions options = instance_options(*path, section);
  options.read_only = true;
  options.create = false;
  auto opened = SqliteInstance::open(options);
  if (!opened) return std::unexpected(opened.error().text());
  return std::move(*opened);
}

// The tables with every parent before its children (declaration order otherwise, a cycle broken
// at its first table). Seeding parents first keeps SQLite's count of deferred foreign-key
// violations at zero; while it is not, every parent row inserted scans its child tables.
std::vector<backend::TableLayout> parents_first(std::span<const backend::TableLayout> tables) {
  std::vector<backend::TableLayout> out;
  std::vector<bool> placed(tables.size(), false);
  auto is_placed = [&](const backend::TableKey& key) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (tables[i].key() == key) return static_cast<bool>(placed[i]);
    }
    return true;  // a table outside the list constrains nothing here
  };
  while (out.size() < tables.size()) {
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < tables.size() && !next; ++i) {
      if (placed[i]) continue;
      const bool ready = std::ranges::all_of(tables[i].foreign_keys, [&](const backend::ForeignKeyLayout& fk) {
        return fk.target == tables[i].key() || is_placed(fk.target);
      });
      if (ready) next = i;
    }
    if (!next) next = static_cast<std::size_t>(std::ranges::find(placed, false) - placed.begin());
    placed[*next] = true;
    out.push_back(tables[*next]);
  }
  return out;
}

class SqliteDatabase final : public backend::OpenedDatabase {
 public:
  SqliteDatabase(std::shared_ptr<SqliteInstance> instance, std::string name, std::vector<backend::TableLayout> tables,
                 std::string collation, std::vector<backend::DdlStatement> setup, backend::SeedCounts counts, bool reseed,
                 bool recreated)
      : instance_(std::move(instance)),
        name_(std::move(name)),
        tables_(std::move(tables)),
        collation_(std::move(collation)),
        setup_(std::move(setup)),
        counts_(std::move(counts)),
        reseed_(reseed),
        recreated_(recreated) {}

  [[nodiscard]] std::expected<std::shared_ptr<const backend::Backend>, std::string> bind(
      std::span<const backend::SetBinding> sets) const override {
    return bind_sqlite_sets(instance_, name_, tables_, sets, collation_);
  }

  [[nodiscard]] std::optional<std::string> ping() override {
    auto connection = instance_->checkout();
    if (!connection) return connection.error().text();
    if (auto done = (*connection)->run_script("SELECT 1"); !done) return done.error().text();
    return std::nullopt;
  }

  [[nodiscard]] backend::SeedCounts seed_counts() const override { return counts_; }

  [[nodiscard]] backend::ReseedOutcome reseed() override {
    if (!reseed_) return {};
    auto done = instance_->run_setup(setup_);
    if (!done) return backend::ReseedOutcome{backend::ReseedOutcome::Kind::failed, std::move(done.error())};
    return backend::ReseedOutcome{backend::ReseedOutcome::Kind::done, {}};
  }

  [[nodiscard]] backend::PoolStatus pool_status() const override {
    const sql::PoolStats stats = instance_->pool_stats();
    return backend::PoolStatus{stats.in_use, stats.idle, instance_->pool_max()};
  }

  void close(std::chrono::steady_clock::time_point deadline) override { instance_->close(deadline); }

  // The successor shares the connections, and with them the file's rows. A database the server
  // recreated gets the tables it did not have yet, created and seeded; its other tables keep
  // their rows, so one whose layout changed cannot be served without recreating it, and there is
  // no successor. A database of its own keeps its tables as they are; the new layouts are checked
  // against its stored values as at open.
  [[nodiscard]] std::shared_ptr<backend::OpenedDatabase> reopen(std::span<const backend::TableLayout> tables,
                                                                const backend::TableSeed* seeds) override {
    std::vector<backend::TableLayout> added;
    for (const backend::TableLayout& layout : tables) {
      const backend::TableLayout* held = backend::find_table_layout(tables_, layout.schema, layout.name);
      if (!held) {
        added.push_back(layout);
      } else if (!(*held == layout) && recreated_) {
        return nullptr;
      }
    }
    std::vector<backend::DdlStatement> setup = setup_;
    backend::SeedCounts counts = counts_;
    if (recreated_ && !added.empty()) {
      backend::SeedCounts added_counts;
      auto ddl = backend::setup_recreate_ddl(SqliteSchemaDialect{}, parents_first(added), seeds, added_counts);
      if (!ddl) return nullptr;
      std::ranges::stable_partition(*ddl, [](const backend::DdlStatement& statement) {
        return !statement.text.starts_with("INSERT INTO ");
      });
      if (auto done = instance_->run_setup(*ddl); !done) return nullptr;
      setup.insert(setup.end(), ddl->begin(), ddl->end());
      counts.insert(added_counts.begin(), added_counts.end());
    }
    if (!recreated_) {
      auto connection = instance_->checkout();
      if (!connection) return nullptr;
      if (auto checked = check_stored_values(connection->get(), tables); !checked) return nullptr;
    }
    // Tables the new declarations no longer name stay in the file and stay bindable.
    std::vector<backend::TableLayout> served(tables.begin(), tables.end());
    for (const backend::TableLayout& layout : tables_) {
      if (!backend::find_table_layout(tables, layout.schema, layout.name)) served.push_back(layout);
    }
    return std::make_shared<SqliteDatabase>(instance_, name_, std::move(served), collation_, std::move(setup),
                                            std::move(counts), reseed_, recreated_);
  }

 private:
  std::shared_ptr<SqliteInstance> instance_;
  std::string name_;
  std::vector<backend::TableLayout> tables_;
  std::string collation_;  // of a text column that declares none
  std::vector<backend::DdlStatement> setup_;
  backend::SeedCounts counts_;
  bool reseed_ = false;
  bool recreated_ = false;  // the server created the tables (`setup: recreate`)
};

backend::ProviderFacts sqlite_facts() {
  backend::ProviderFacts facts;
  facts.default_schema = backend::SchemaSupport::no_schemas();
  facts.is_transactional = true;
  facts.type_profile = backend::TypeProfile{.default_collation = "BINARY",
                                            .default_fraction_digits = 6,
                                            .decimal_limits = std::nullopt,
                                            .year_range = std::pair<std::int32_t, std::int32_t>{1, 9999},
                                            .max_fraction_digits = 6};
  return facts;
}

class SqliteProvider final : public backend::BackendProvider {
 public:
  SqliteProvider() : BackendProvider(sqlite_facts()) {}

  [[nodiscard]] std::string_view name() const override { return "sqlite"; }

  [[nodiscard]] std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const override {
    if (section.options) return std::string("SQLite has no options; use pool.checkout_timeout for busy_timeout");
    if (!section.url_env && !section.url_file) return std::string("SQLite takes a path or :memory: from url_env or url_file");
    if (section.schema) return std::string("SQLite does not support schema: (only main; ATTACH is unsupported)");
    if (section.tls || section.ca_file || section.tls_strict) {
      return std::string("SQLite is embedded and does not support TLS settings");
    }
    if (!known_collation(section.collation)) return fmt::format(fmt::runtime(collation_message), "databases.collation");
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::string> check_model(const config::DatabaseSection&,
                                                       std::span<const backend::TableLayout> tables) const override {
    for (const backend::TableLayout& table : tables) {
      for (const backend::ColumnLayout& column : table.columns) {
        const std::string field = table.name + "." + column.name;
        if (!known_collation(column.collation)) return fmt::format(fmt::runtime(collation_message), field);
        if (!column.type) continue;
        const catalog::EdmType& type = *column.type;
        if (type.kind == catalog::EdmKind::decimal &&
            !(type.precision && *type.precision >= 1 && *type.precision <= 18 && type.scale && *type.scale <= *type.precision)) {
          return fmt::format("SQLite field `{}` needs explicit decimal precision 1..=18 and scale 0..=precision", field);
        }
        const bool fractional = type.kind == catalog::EdmKind::time_of_day || type.kind == catalog::EdmKind::date_time_offset;
        if (fractional && column.precision && *column.precision >= 7) {
          return fmt::format("SQLite field `{}`: temporal precision must be at most 6 (microseconds)", field);
        }
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] backend::ProbeOutcome probe(std::string_view database, const config::DatabaseSection& section,
                                           const ir::Plan& plan) const override {
    auto instance = instance_for_reading(database, section);
    if (!instance) {
      return backend::ProbeOutcome{.kind = backend::ProbeOutcome::Kind::failed, .text = std::nullopt,
                                   .message = std::move(instance.error())};
    }
    return probe_sqlite(*instance, database, plan);
  }

  [[nodiscard]] Introspection introspect(std::string_view database, const config::DatabaseSection& section,
                                         const backend::IntrospectionScope& scope) const override {
    auto failed = [](std::string message) {
      return Introspection{.kind = Introspection::Kind::failed, .catalog = {}, .message = std::move(message)};
    };
    auto instance = instance_for_reading(database, section);
    if (!instance) return failed(std::move(instance.error()));
    auto pooled = (*instance)->checkout();
    if (!pooled) return failed(pooled.error().text());
    auto catalog = read_sqlite_catalog(pooled->get(), scope);
    if (!catalog) return failed(std::move(catalog.error()));
    return Introspection{.kind = Introspection::Kind::catalog, .catalog = std::move(*catalog), .message = {}};
  }

  [[nodiscard]] std::optional<std::string> check_column_type(const backend::ColumnLayout& declared,
                                                             const backend::IntrospectedColumn& column) const override {
    return check_sqlite_column_type(declared, column);
  }

  [[nodiscard]] std::optional<ir::Value> parse_column_default(std::string_view text, const ir::ScalarType& type) const override {
    return parse_sqlite_column_default(text, type);
  }

  [[nodiscard]] planner::CapabilitiesRef lowering_context(const config::DatabaseSection&,
                                                          const std::optional<std::string>&) const override {
    auto caps = std::make_shared<planner::BackendCapabilities>();
    sql::adjust_caps(*caps, sql::sqlite_dialect());
    return caps;
  }

  [[nodiscard]] std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(
      const backend::OpenRequest& request) const override {
    const config::DatabaseSection& section = *request.section;
    auto path = resolve_path(request.database, section, request.config_dir);
    if (!path) return std::unexpected(std::move(path.error()));
    if (*path == ":memory:" && section.read_only) return std::unexpected(std::string("SQLite :memory: cannot be opened read-only"));
    auto instance = SqliteInstance::open(instance_options(*path, section));
    if (!instance) return std::unexpected(instance.error().text());
    std::vector<backend::DdlStatement> setup;
    backend::SeedCounts counts;
    if (section.setup == config::Setup::recreate) {
      const std::vector<backend::TableLayout> ordered = parents_first(request.tables);
      auto ddl = backend::setup_recreate_ddl(SqliteSchemaDialect{}, ordered, request.seeds, counts);
      if (!ddl) return std::unexpected(std::move(ddl.error()));
      setup = std::move(*ddl);
      // A seed row of a child table is prepared against its parent, which must exist by then even
      // though the keys are checked only at commit: every table is created before any row goes in.
      std::ranges::stable_partition(setup, [](const backend::DdlStatement& statement) {
        return !statement.text.starts_with("INSERT INTO ");
      });
      if (auto done = (*instance)->run_setup(setup); !done) return std::unexpected(std::move(done.error()));
    }
    {
      auto connection = (*instance)->checkout();
      if (!connection) return std::unexpected(connection.error().text());
      if (auto checked = check_stored_values(connection->get(), request.tables); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    }
    return std::make_shared<SqliteDatabase>(
        std::move(*instance), std::string(request.database),
        std::vector<backend::TableLayout>(request.tables.begin(), request.tables.end()),
        section.collation.value_or("BINARY"), std::move(setup), std::move(counts),
        request.reseed && section.setup == config::Setup::recreate, section.setup == config::Setup::recreate);
  }
};

}  // namespace

std::shared_ptr<const backend::BackendProvider> make_sqlite_provider() {
  static const auto provider = std::make_shared<const SqliteProvider>();
  return provider;
}

backend::BackendRegistration& sqlite_backend_registration() {
  static backend::BackendRegistration registration{.module_name = "vorel-dezedor-sqlite", .factory = &make_sqlite_provider};
  return registration;
}

}  // namespace vorel::sqlite
