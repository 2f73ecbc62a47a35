#pragma once
// Statement groups: an optional prefix that opens the transaction, prepared statements with bound
// parameters and an optional COMMIT, sent in one pipeline over one connection. Statements are
// prepared once per connection and kept in its statement cache.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/postgres/pg_conn.hpp>

struct pg_result;  // the client library's result

namespace vorel::postgres {

/// Type identifiers of the parameter types the server binds values under.
namespace oid {
inline constexpr std::uint32_t unknown = 0, boolean = 16, bytea = 17, int8 = 20, int4 = 23, text = 25,
                               float8 = 701, date = 1082, time = 1083, timestamptz = 1184, numeric = 1700,
                               uuid = 2950;
}  // namespace oid

/// One bound parameter: its text form, read by the server's input function of `type`; with
/// `null` the parameter is SQL NULL and its text is not sent.
struct TextParam {
  std::string text;
  std::uint32_t type = oid::text;
  bool null = false;
  friend bool operator==(const TextParam&, const TextParam&) = default;
};

/// One result row; columns are readable by position, values arrive in binary form.
class PgRow {
 public:
  PgRow(const pg_result* result, int row) : result_(result), row_(row) {}
  [[nodiscard]] int columns() const noexcept;
  [[nodiscard]] bool is_null(int column) const noexcept;
  [[nodiscard]] std::string_view bytes(int column) const noexcept;
  [[nodiscard]] std::uint32_t type(int column) const noexcept;
  [[nodiscard]] std::string_view name(int column) const noexcept;
  /// Reads a column of type int2, int4 or int8; none for null or another type.
  [[nodiscard]] std::optional<std::int64_t> int_value(int column) const noexcept;
  /// Reads a column of type text, varchar or name; none for null or another type.
  [[nodiscard]] std::optional<std::string_view> text_value(int column) const noexcept;

 private:
  const pg_result* result_;
  int row_;
};

enum class RowAnswer : std::uint8_t { proceed, stop };
using RowHandler = std::function<std::expected<RowAnswer, ir::ExecError>(const PgRow&)>;

/// One statement of a group. Without a handler its rows are dropped and it cannot fail after the
/// server ran it, which lets a COMMIT travel in the same pipeline.
struct GroupStatement {
  std::string_view text;  // with $1..$n placeholders
  std::vector<TextParam> params;
  RowHandler handler;
  std::optional<std::uint64_t> rows_affected;  // written by the runner
  bool text_results = false;  // rows arrive in the server's text form instead of binary
};

/// A statement of the prefix that opens a transaction and applies its settings.
struct PrefixStatement {
  std::string text;
  std::vector<TextParam> params;
};

struct GroupError {
  enum class Kind : std::uint8_t { handler_failed, prefix_failed, statement_failed, commit_failed, deadline_expired };
  Kind kind = Kind::statement_failed;
  std::optional<ir::ExecError> handler_error;  // handler_failed
  std::optional<PgError> client_error;         // prefix, statement and commit failures
};

/// The most statements a connection keeps prepared before it drops them all and starts over.
inline constexpr std::size_t statement_cache_limit = 128;

/// Runs the group on the calling thread. Every parameter is checked before anything is sent.
/// With `commit`, the COMMIT travels in the pipeline only when no statement has a handler (nothing
/// after it can fail) or the transaction is `read_only` (a failing handler then leaves nothing
/// committed); otherwise the rows are read first and COMMIT or ROLLBACK follows. A group
/// that commits and fails leaves no transaction open. A COMMIT the server turns into a rollback is
/// a commit failure. At the deadline the server is asked to cancel and the connection is given up.
[[nodiscard]] std::expected<void, GroupError> run_statement_group(PgConn& conn, std::span<const PrefixStatement> prefix,
                                                                  bool commit, std::span<GroupStatement> statements,
                                                                  std::uint64_t& rows_seen,
                                                                  std::optional<Deadline> deadline,
                                                                  bool read_only = false);

/// Runs the group once more when a group that opens and commits its own transaction failed on a
/// stale prepared statement (SQLSTATE 0A000 or 26000) before any row reached a handler.
[[nodiscard]] std::expected<void, GroupError> run_group_retrying(PgConn& conn, std::span<const PrefixStatement> prefix,
                                                                 bool opens_transaction, bool commit,
                                                                 std::span<GroupStatement> statements,
                                                                 std::optional<Deadline> deadline,
                                                                 bool read_only = false);

/// Maps a group failure: handler errors unchanged, client errors by `classify_pg_error` (a prefix
/// failure marked as the begin, a commit failure as the commit), a passed deadline as the timeout.
[[nodiscard]] ir::ExecError group_error_to_exec(const GroupError& error);

}  // namespace vorel::postgres
