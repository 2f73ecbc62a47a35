#include <vorel/postgres/pg_conn.hpp>

#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <vorel/platform/named_thread.hpp>

#include "pg_io.hpp"

namespace vorel::postgres {
namespace {

// A root file that cannot exist: with it, prefer and require never verify the server silently
// (the client verifies whenever a root file is present at its default path).
constexpr const char* no_root_certificate = "/dev/null/no-root-certificate";

constexpr std::string_view session_setup =
    "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 3; SET bytea_output = 'hex'";

std::string_view tls_word(config::TlsSetting tls) {
  switch (tls) {
    case config::TlsSetting::disable: return "disable";
    case config::TlsSetting::prefer: return "prefer";
    case config::TlsSetting::require: return "require";
    case config::TlsSetting::verify_ca: return "verify-ca";
    case config::TlsSetting::verify_full: return "verify-full";
  }
  return "prefer";
}

void on_notice(void* arg, const PGresult* result) {
  auto* state = static_cast<PgConn::State*>(arg);
  const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (code && std::strcmp(code, "25001") == 0) state->flags.in_transaction.store(true);
  // A fatal report while idle is the server ending the session (termination, shutdown).
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
    state->flags.broken.store(true);
}

std::string strict_message(std::string_view what, config::TlsSetting tls) {
  return fmt::format(
      "TLS: TLS is strict for the database, and its connection is {} (`tls: {}`); strict TLS needs `tls: "
      "verify-ca` or `verify-full`",
      what, tls_word(tls));
}

}  // namespace

PgConn::PgConn(std::unique_ptr<State> state) : state_(std::move(state)) {}
PgConn::PgConn(PgConn&&) noexcept = default;
PgConn& PgConn::operator=(PgConn&&) noexcept = default;
PgConn::~PgConn() = default;

pg_conn* PgConn::raw() const noexcept { return state_ ? state_->conn : nullptr; }
ConnFlags& PgConn::flags() const noexcept { return state_->flags; }
PgConn::Cache& PgConn::statements() const noexcept { return state_->cache; }
std::size_t PgConn::cached_statements() const noexcept { return state_ ? state_->cache.names.size() : 0; }
bool PgConn::is_open() const noexcept { return raw() && PQstatus(raw()) == CONNECTION_OK; }
int PgConn::server_version() const noexcept { return raw() ? PQserverVersion(raw()) : 0; }
int PgConn::backend_pid() const noexcept { return raw() ? PQbackendPID(raw()) : 0; }

bool PgConn::is_reusable() noexcept {
  if (!is_open() || state_->flags.broken.load() || state_->flags.in_transaction.load()) return false;
  PGconn* conn = state_->conn;
  if (PQtransactionStatus(conn) != PQTRANS_IDLE || PQpipelineStatus(conn) != PQ_PIPELINE_OFF) return false;
  // Read what the server sent while the connection sat idle: a termination shows up here.
  pollfd entry{PQsocket(conn), POLLIN, 0};
  if (::poll(&entry, 1, 0) > 0) {
    if (!PQconsumeInput(conn)) return false;
    (void)PQisBusy(conn);  // parses the input, which reports a fatal message to the notice receiver
  }
  return PQstatus(conn) == CONNECTION_OK && !state_->flags.broken.load();
}

void PgConn::abandon() noexcept {
  if (!state_) return;
  state_->flags.broken.store(true);
  if (state_->conn == nullptr) return;
  // A dropped socket alone leaves a running statement running on the server: ask it to cancel.
  // The request opens a connection of its own, which the client cannot bound in time, so it goes
  // out from a short-lived thread and the caller returns at its deadline.
  if (PGcancel* cancel = PQgetCancel(state_->conn)) {
    auto send = [cancel] {
      char message[256];
      (void)PQcancel(cancel, message, sizeof message);
      PQfreeCancel(cancel);
    };
    auto thread = platform::spawn_named_thread("pg-cancel", send);
    if (thread) {
      thread->detach();
    } else {
      send();
    }
  }
  PQfinish(state_->conn);
  state_->conn = nullptr;
}

std::expected<std::pair<PgConn, TlsOutcome>, std::string> connect_pg(const PgConnectConfig& config,
                                                                     const PgTlsPolicy& policy,
                                                                     std::optional<Deadline> deadline) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  bool has_encoding = false;
  for (const auto& [key, value] : config.params) {
    if (key == "sslmode" || key == "sslrootcert" || key == "connect_timeout") continue;
    if (key == "client_encoding") has_encoding = true;
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  const std::string mode(tls_word(policy.tls));
  keys.push_back("sslmode");
  values.push_back(mode.c_str());
  std::string root;
  if (policy.tls == config::TlsSetting::prefer || policy.tls == config::TlsSetting::require) {
    root = no_root_certificate;
  } else if (policy.tls != config::TlsSetting::disable) {
    root = policy.ca_file.value_or(std::string(system_ca_bundle));
  }
  if (!root.empty()) {
    keys.push_back("sslrootcert");
    values.push_back(root.c_str());
  }
  if (!has_encoding) {
    keys.push_back("client_encoding");
    values.push_back("UTF8");
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  // The client's own connect timeout applies only to blocking connects; bound the attempt here.
  if (config.connect_timeout > sql::PoolClock::duration::zero()) {
    const Deadline attempt = sql::saturating_deadline(sql::PoolClock::now(), config.connect_timeout);
    if (!deadline || attempt < *deadline) deadline = attempt;
  }

  auto state = std::make_unique<PgConn::State>();
  state->conn = PQconnectStartParams(keys.data(), values.data(), 0);
  PGconn* conn = state->conn;
  if (conn == nullptr) return std::unexpected(std::string("error connecting to server: out of memory"));
  PostgresPollingStatusType status = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  for (;;) {
    if (status == PGRES_POLLING_OK) break;
    if (status == PGRES_POLLING_FAILED) return std::unexpected(connection_error_text(conn));
    short revents = 0;
    const short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (!wait_socket(PQsocket(conn), events, deadline, revents))
      return std::unexpected(std::string("PostgreSQL connection startup exceeded the deadline: deadline has elapsed"));
    status = PQconnectPoll(conn);
  }
  if (PQsetnonblocking(conn, 1) != 0) return std::unexpected(connection_error_text(conn));
  PQsetNoticeReceiver(conn, on_notice, state.get());

  TlsOutcome outcome = TlsOutcome::plain;
  if (PQsslInUse(conn)) {
    if (policy.tls == config::TlsSetting::verify_ca || policy.tls == config::TlsSetting::verify_full) {
      outcome = TlsOutcome::verified;
    } else {
      if (policy.strict) return std::unexpected(strict_message("not verified", policy.tls));
      outcome = TlsOutcome::encrypted;
    }
  } else if (policy.strict) {
    return std::unexpected(strict_message("not encrypted", policy.tls));
  }
  return std::pair<PgConn, TlsOutcome>(PgConn(std::move(state)), outcome);
}

std::optional<TlsOutcome> PgConnector::tls_outcome() const {
  std::lock_guard lock(outcome_mutex_);
  return outcome_;
}

void PgConnector::record_outcome(TlsOutcome outcome) {
  std::lock_guard lock(outcome_mutex_);
  outcome_ = outcome;
}

std::expected<PgConn, ir::ExecError> open_pg_conn(PgConnector& connector, std::optional<Deadline> deadline) {
  auto connected = connect_pg(connector.config(), connector.policy(), deadline);
  if (!connected) return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{ir::SharedText(connected.error())}));
  auto& [conn, outcome] = *connected;
  // Without a caller deadline the set-up is held to the connect timeout: no wait is unbounded.
  const auto bound = std::max<sql::PoolClock::duration>(connector.config().connect_timeout, std::chrono::seconds(1));
  auto setup = pg_batch_until(conn, session_setup, deadline ? *deadline : sql::saturating_deadline(sql::PoolClock::now(), bound));
  if (!setup) {
    if (!setup.error().error) return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
    return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{ir::SharedText(setup.error().error->text)}));
  }
  connector.record_outcome(outcome);
  return std::move(conn);
}

std::expected<std::string, CommandFailure> pg_command_tag_until(PgConn& conn, std::string_view text,
                                                                std::optional<Deadline> deadline) {
  PGconn* raw = conn.raw();
  if (raw == nullptr) return std::unexpected(CommandFailure{lost_connection_error(nullptr)});
  if (text.find('\0') != std::string_view::npos) {
    PgError error;
    error.text = error.message = "a command text holds a NUL character";
    return std::unexpected(CommandFailure{error});
  }
  const std::string command(text);
  if (!PQsendQuery(raw, command.c_str())) return std::unexpected(CommandFailure{lost_connection_error(raw)});
  std::optional<PgError> first;
  std::string tag;
  for (;;) {
    switch (await_result(raw, deadline)) {
      case WaitOutcome::ready: break;
      case WaitOutcome::deadline:
        conn.abandon();
        return std::unexpected(CommandFailure{std::nullopt});
      case WaitOutcome::failed:
        conn.flags().broken.store(true);
        return std::unexpected(CommandFailure{lost_connection_error(raw)});
    }
    ResultPtr result(PQgetResult(raw));
    if (!result) break;
    switch (PQresultStatus(result.get())) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK: tag = PQcmdStatus(result.get()); break;
      case PGRES_FATAL_ERROR:
      case PGRES_NONFATAL_ERROR:
      case PGRES_BAD_RESPONSE:
        if (!first) first = error_from_result(raw, result.get());
        break;
      default: break;
    }
  }
  if (first) return std::unexpected(CommandFailure{std::move(first)});
  return tag;
}

std::expected<void, CommandFailure> pg_batch_until(PgConn& conn, std::string_view text,
                                                   std::optional<Deadline> deadline) {
  auto tag = pg_command_tag_until(conn, text, deadline);
  if (!tag) return std::unexpected(std::move(tag.error()));
  return {};
}

std::string command_failure_text(const CommandFailure& failure) {
  return failure.error ? failure.error->text : std::string("PostgreSQL command deadline expired");
}

}  // namespace vorel::postgres
