#pragma once
// One open PostgreSQL connection and how it is opened: the connect within a deadline under the
// database's TLS policy, the fixed session set-up, and the TLS outcome the database reports.
// Everything runs on the calling thread; waits are poll() calls bounded by the deadline.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vorel/config/database_section.hpp>
#include <vorel/ir/exec_error.hpp>
#include <vorel/postgres/pg_error.hpp>
#include <vorel/postgres/pg_url.hpp>
#include <vorel/sql/pool/pool_settings.hpp>

struct pg_conn;  // the client library's connection

namespace vorel::postgres {

using sql::Deadline;

/// What TLS a connection ended up with.
enum class TlsOutcome : std::uint8_t { plain, encrypted, verified };

/// The two marks a connection's users share without a lock: `in_transaction` is set when the
/// server warns that a transaction was already open (SQLSTATE 25001) and is never cleared;
/// `broken` is set while a statement group runs and left set when it did not end cleanly.
struct ConnFlags {
  std::atomic<bool> in_transaction{false};
  std::atomic<bool> broken{false};
};

/// The database's TLS policy.
struct PgTlsPolicy {
  config::TlsSetting tls = config::TlsSetting::prefer;
  bool strict = false;
  std::optional<std::string> ca_file;  // for verify-ca and verify-full; the system bundle when unset
};

/// The bundle verify-ca and verify-full trust when the database names no `ca_file`.
inline constexpr std::string_view system_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";

class PgConn {
 public:
  PgConn(PgConn&&) noexcept;
  PgConn& operator=(PgConn&&) noexcept;
  ~PgConn();

  /// The client connection; null once the connection was given up.
  [[nodiscard]] pg_conn* raw() const noexcept;
  [[nodiscard]] ConnFlags& flags() const noexcept;
  /// True while the connection is open, idle outside a transaction, and carries neither mark.
  /// Reads what the server sent meanwhile, so a connection the server closed is seen as dead.
  [[nodiscard]] bool is_reusable() noexcept;
  /// True while the connection is open (the server may still have closed it unseen).
  [[nodiscard]] bool is_open() const noexcept;
  /// Gives the connection up: marks it broken, asks the server to cancel what it still runs on it,
  /// and closes it.
  void abandon() noexcept;
  /// The server's version number, such as 150004.
  [[nodiscard]] int server_version() const noexcept;
  [[nodiscard]] int backend_pid() const noexcept;

  /// The prepared statements of this connection, by statement text and parameter types.
  struct Cache;
  [[nodiscard]] Cache& statements() const noexcept;
  /// How many prepared statements the cache names.
  [[nodiscard]] std::size_t cached_statements() const noexcept;

  struct State;

 private:
  friend std::expected<std::pair<PgConn, TlsOutcome>, std::string> connect_pg(const PgConnectConfig&,
                                                                               const PgTlsPolicy&,
                                                                               std::optional<Deadline>);
  explicit PgConn(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Connects under the TLS policy within the deadline and judges the TLS outcome against
/// `tls_strict`; returns the connection and its outcome, or the failure's text.
[[nodiscard]] std::expected<std::pair<PgConn, TlsOutcome>, std::string> connect_pg(const PgConnectConfig& config,
                                                                                 const PgTlsPolicy& policy,
                                                                                 std::optional<Deadline> deadline);

/// The connection factory of one database, shared by every thread that opens its connections.
class PgConnector {
 public:
  PgConnector(PgConnectConfig config, PgTlsPolicy policy) : config_(std::move(config)), policy_(std::move(policy)) {}
  [[nodiscard]] const PgConnectConfig& config() const noexcept { return config_; }
  [[nodiscard]] const PgTlsPolicy& policy() const noexcept { return policy_; }
  /// The outcome of the latest connection opened through this connector, if any.
  [[nodiscard]] std::optional<TlsOutcome> tls_outcome() const;
  void record_outcome(TlsOutcome outcome);

 private:
  PgConnectConfig config_;
  PgTlsPolicy policy_;
  mutable std::mutex outcome_mutex_;
  std::optional<TlsOutcome> outcome_;
};

/// Opens a connection and runs the fixed session set-up; a failed connect is a lost connection,
/// a deadline passed during the set-up a timeout.
[[nodiscard]] std::expected<PgConn, ir::ExecError> open_pg_conn(PgConnector& connector,
                                                                std::optional<Deadline> deadline);

/// The outcome of a command under a deadline: done, the client's failure, or the deadline passed
/// (the connection was then given up).
struct CommandFailure {
  std::optional<PgError> error;  // absent when the deadline passed
};

/// Runs a fixed command text of our own (never request data) as one simple query, within the
/// deadline; rows are discarded. At the deadline the connection is given up.
[[nodiscard]] std::expected<void, CommandFailure> pg_batch_until(PgConn& conn, std::string_view text,
                                                                 std::optional<Deadline> deadline);

/// The same, returning the last result's command tag (such as "COMMIT" or "ROLLBACK").
[[nodiscard]] std::expected<std::string, CommandFailure> pg_command_tag_until(PgConn& conn, std::string_view text,
                                                                              std::optional<Deadline> deadline);

/// "PostgreSQL command deadline expired" for a passed deadline, else the client's text.
[[nodiscard]] std::string command_failure_text(const CommandFailure& failure);

}  // namespace vorel::postgres
