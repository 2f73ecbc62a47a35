#include "pg_database.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include <vorel/config/database_section.hpp>
#include <vorel/platform/log.hpp>
#include <vorel/postgres/pg_ca_file.hpp>
#include <vorel/postgres/pg_options.hpp>
#include <vorel/postgres/pg_params.hpp>
#include <vorel/postgres/pg_provider.hpp>
#include <vorel/postgres/pg_query.hpp>
#include <vorel/postgres/pg_schema_dialect.hpp>
#include <vorel/sql/dialect.hpp>

#include "pg_backend.hpp"
#include "pg_source.hpp"

namespace vorel::postgres {
namespace {

// Setup and ping statements are our own; a generous bound keeps a hung server from holding the
// open forever.
constexpr auto setup_statement_limit = std::chrono::minutes(5);
constexpr auto ping_limit = std::chrono::seconds(5);

std::string_view tls_name(config::TlsSetting tls) {
  switch (tls) {
    case config::TlsSetting::disable: return "disable";
    case config::TlsSetting::prefer: return "prefer";
    case config::TlsSetting::require: return "require";
    case config::TlsSetting::verify_ca: return "verify-ca";
    case config::TlsSetting::verify_full: return "verify-full";
  }
  return "prefer";
}

std::string postgres_failure(const ir::ExecError& error) { return fmt::format("Postgres: {}", error.text()); }

// A read-only database starts every session read-only, after whatever options the URL gave.
void make_sessions_read_only(PgConnectConfig& config) {
  constexpr std::string_view read_only = "-c default_transaction_read_only=on";
  const auto options = std::ranges::find(config.params, std::string("options"),
                                         &std::pair<std::string, std::string>::first);
  if (options == config.params.end()) {
    config.params.emplace_back("options", std::string(read_only));
  } else if (options->second.empty()) {
    options->second = std::string(read_only);
  } else {
    options->second = fmt::format("{} {}", options->second, read_only);
  }
}

std::expected<std::vector<TextParam>, ir::ExecError> setup_params(std::span<const ir::Value> values) {
  std::vector<TextParam> params;
  params.reserve(values.size());
  for (const ir::Value& value : values) {
    if (value.is_null()) {
      // The server reads an untyped NULL as the type of the column it is inserted into.
      params.push_back(TextParam{.type = oid::unknown, .null = true});
      continue;
    }
    auto converted = pg_text_params(std::span(&value, 1));
    if (!converted) return std::unexpected(converted.error());
    params.push_back(std::move(converted->front()));
  }
  return params;
}

void warn_tls(const PgConnector& connector, std::string_view database, std::string_view url) {
  const auto outcome = connector.tls_outcome();
  if (!outcome || *outcome == TlsOutcome::verified) return;
  const std::string_view message =
      *outcome == TlsOutcome::plain
          ? "the connection is not encrypted; set `tls: verify-full` (or `verify-ca`) to encrypt and verify it"
          : "the connection is encrypted but the server's certificate is not verified; set `tls: verify-full` (or "
            "`verify-ca`, with `ca_file`)";
  platform::log_event("vorel_dezedor_postgres", platform::LogLevel::warn, message,
                      {platform::LogField{"database", std::string(database)},
                       platform::LogField{"host", url_host(url)},
                       platform::LogField{"tls", std::string(tls_name(connector.policy().tls))}});
}

}  // namespace

std::expected<void, std::string> run_setup_statements(PgPool& pool, std::span<const backend::DdlStatement> statements) {
  auto conn = pg_checkout(pool);
  if (!conn) return std::unexpected(postgres_failure(conn.error()));
  for (const backend::DdlStatement& statement : statements) {
    auto params = setup_params(statement.params);
    if (!params) return std::unexpected(fmt::format("Postgres: {}\n  in: {}", params.error().text(), statement.text));
    auto ran = pg_query_until(conn->get(), statement.text, *params, sql::PoolClock::now() + setup_statement_limit);
    if (!ran) {
      return std::unexpected(fmt::format("Postgres: {}\n  in: {}", query_failure_text(ran.error()), statement.text));
    }
  }
  return {};
}

std::expected<std::shared_ptr<PgDatabase>, std::string> PgDatabase::open(const backend::OpenRequest& request,
                                                                         std::string_view url) {
  const config::DatabaseSection& section = *request.section;
  auto options = checked_pg_options(section.options, section.pool.max);
  if (!options) return std::unexpected(std::move(options.error()));

  const sql::PoolSettings settings = sql::pool_settings(section.pool);
  auto parsed = parse_pg_url(url, settings.connect_timeout);
  if (!parsed) return std::unexpected(postgres_failure(parsed.error()));
  if (section.read_only) make_sessions_read_only(*parsed);

  PgTlsPolicy policy{.tls = section.tls.value_or(config::TlsSetting::prefer), .strict = section.tls_strict,
                     .ca_file = section.ca_file};
  const bool verifies = policy.tls == config::TlsSetting::verify_ca || policy.tls == config::TlsSetting::verify_full;
  if (verifies && policy.ca_file) {
    if (auto roots = check_ca_file(*policy.ca_file); !roots) {
      return std::unexpected(fmt::format("Postgres: backend error: {}", roots.error()));
    }
  }
  auto connector = std::make_shared<PgConnector>(std::move(*parsed), std::move(policy));
  auto pool = PgPool::create(settings, PgKind{connector});
  if (!pool) return std::unexpected(postgres_failure(pool.error()));

  auto database = std::make_shared<PgDatabase>();
  database->pool_ = std::move(*pool);
  database->name_ = std::string(request.database);
  database->layouts_.assign(request.tables.begin(), request.tables.end());
  database->reseed_ = request.reseed;
  database->single_statement_ = options->single_statement.value_or(true);
  // The budget check above already refused a configured value outside 1..max/2.
  database->tracked_reads_ = *check_max_tracked_reads(settings.max, options->max_tracked_reads);

  if (auto conn = pg_checkout(*database->pool_)) {
    (void)check_server_version(conn->get(), sql::PoolClock::now() + ping_limit);
  } else if (auto warning = server_version_warning(0)) {
    platform::log_event("vorel_dezedor::sql", platform::LogLevel::warn, *warning,
                        {platform::LogField{"server_version_num", std::int64_t{0}}});
  }
  warn_tls(*connector, request.database, url);

  if (section.setup == config::Setup::recreate) {
    PgSchemaDialect dialect;
    // A table's foreign keys refer to tables that must exist when it is created.
    const auto ordered = backend::tables_parents_first(request.tables);
    auto statements = backend::setup_recreate_ddl(dialect, ordered, request.seeds, database->seed_counts_);
    if (!statements) {
      database->pool_->close(sql::PoolClock::now());
      return std::unexpected(std::move(statements.error()));
    }
    if (auto ran = run_setup_statements(*database->pool_, *statements); !ran) {
      database->pool_->close(sql::PoolClock::now());
      return std::unexpected(std::move(ran.error()));
    }
    if (request.reseed) database->kept_setup_ = std::move(*statements);
    database->recreated_ = true;
  }
  return database;
}

namespace {

// Whether the server compares under the collation by bytes alone; none when it cannot say.
std::optional<bool> collation_deterministic(PgPool& pool, std::string_view name) {
  auto conn = pg_checkout(pool, sql::PoolClock::now() + ping_limit);
  if (!conn) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  auto rows = pg_query_until(conn->get(), "SELECT collisdeterministic FROM pg_collation WHERE oid = to_regcollation($1::text)",
                             {TextParam{quoted}}, sql::PoolClock::now() + ping_limit);
  if (!rows || rows->empty() || !rows->front().values.at(0)) return std::nullopt;
  const std::string& value = *rows->front().values.at(0);
  return !value.empty() && value[0] != 0;
}

}  // namespace

std::expected<std::shared_ptr<const backend::Backend>, std::string> PgDatabase::bind(
    std::span<const backend::SetBinding> sets) const {
  auto tables = pg_session_tables(sets, layouts_);
  if (!tables) return std::unexpected(std::move(tables.error()));
  std::set<std::string> collations{"default"};
  for (const sql::SessionTable& table : *tables) {
    for (const sql::SqlColumn& column : table.table.columns) {
      if (column.collation && !column.collation->empty()) collations.insert(*column.collation);
    }
  }
  auto core = std::make_shared<sql::SqlBackendCore>(sql::postgres_dialect());
  core->group_statements = core->group_statements && single_statement_;
  const std::vector<sql::CollationUse> every_use{sql::CollationUse::equality, sql::CollationUse::ordering,
                                                               sql::CollationUse::substring, sql::CollationUse::like,
                                                               sql::CollationUse::sort};
  for (const std::string& name : collations) {
    // A collation the server compares by more than bytes (or cannot tell about) offers nothing
    // the database could be asked to do under it.
    const bool deterministic = collation_deterministic(*pool_, name).value_or(false);
    // A deterministic collation calls two texts equal only when their bytes are, so equality and
    // LIKE under it also hold outside the database.
    core = std::make_shared<sql::SqlBackendCore>(core->with_collation(
        name, name, deterministic ? every_use : std::vector<sql::CollationUse>{},
        deterministic ? std::vector<sql::CollationUse>{sql::CollationUse::equality, sql::CollationUse::like}
                      : std::vector<sql::CollationUse>{}));
  }
  auto source = std::make_shared<PgConnectionSource>(pool_, name_);
  auto session = sql::SqlSession::make(core, std::move(*tables), std::move(source), ir::SharedText(name_));
  const bool index_probe = single_statement_ && sql::postgres_dialect().caps().nested_read != 0;
  return std::make_shared<const PgBackend>(std::move(session), std::move(core), pool_, probes_, index_probe);
}

std::optional<std::string> PgDatabase::ping() {
  auto conn = pg_checkout(*pool_, sql::PoolClock::now() + ping_limit);
  if (!conn) return postgres_failure(conn.error());
  auto ran = pg_query_until(conn->get(), "SELECT 1", {}, sql::PoolClock::now() + ping_limit);
  if (!ran) return fmt::format("Postgres: {}\n  in: SELECT 1", query_failure_text(ran.error()));
  return std::nullopt;
}

backend::ReseedOutcome PgDatabase::reseed() {
  if (!reseed_ || kept_setup_.empty()) return backend::ReseedOutcome{.kind = backend::ReseedOutcome::Kind::not_available};
  std::lock_guard lock(reseed_mutex_);
  if (auto ran = run_setup_statements(*pool_, kept_setup_); !ran) {
    return backend::ReseedOutcome{.kind = backend::ReseedOutcome::Kind::failed, .message = std::move(ran.error())};
  }
  return backend::ReseedOutcome{.kind = backend::ReseedOutcome::Kind::done};
}

std::shared_ptr<backend::OpenedDatabase> PgDatabase::reopen(std::span<const backend::TableLayout> tables,
                                                           const backend::TableSeed*) {
  if (recreated_) return nullptr;
  auto successor = std::make_shared<PgDatabase>();
  successor->pool_ = pool_;
  successor->name_ = name_;
  successor->layouts_.assign(tables.begin(), tables.end());
  successor->probes_ = probes_;
  successor->seed_counts_ = seed_counts_;
  successor->tracked_reads_ = tracked_reads_;
  successor->single_statement_ = single_statement_;
  return successor;
}

bool PgDatabase::connection_unverified() const {
  const auto outcome = pool_->kind().connector->tls_outcome();
  return outcome && *outcome != TlsOutcome::verified;
}

backend::PoolStatus PgDatabase::pool_status() const {
  const auto stats = pool_->stats();
  return backend::PoolStatus{.in_use = stats.in_use, .idle = stats.idle, .max = pool_->settings().max};
}

void PgDatabase::close(std::chrono::steady_clock::time_point deadline) { pool_->close(deadline); }

}  // namespace vorel::postgres
