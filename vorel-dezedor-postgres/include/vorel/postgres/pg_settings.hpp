#pragma once
// The transaction-local settings a request's transaction carries into the database: the caller's
// identity, its diagnostic ids and trace context, and the statement timeout. They travel as bound
// parameters of one SELECT of set_config calls, never as SQL text.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/postgres/pg_group.hpp>

namespace vorel::postgres {

/// Who the transaction runs for; `roles` is a JSON array text.
struct SessionIdentity {
  std::string user;
  std::string roles = "[]";
  std::string issuer;
};

/// The request's diagnostic ids (36-character UUID texts) and trace context; empty when absent.
struct RequestDiagnostics {
  std::string operation_id;
  std::string cause_id;
  std::string traceparent;
  std::string tracestate;

  /// The calling thread's diagnostic ids, with the given trace context.
  [[nodiscard]] static RequestDiagnostics current(std::string traceparent = {}, std::string tracestate = {});
};

/// Refuses a setting value holding a NUL character ("a NUL character in a session setting").
[[nodiscard]] std::expected<void, ir::ExecError> check_setting_value(std::string_view value);

/// Builds "SELECT set_config($1, $2, true), set_config($3, $4, true), ..." for the name/value pairs.
[[nodiscard]] PrefixStatement settings_statement(const std::vector<std::pair<std::string, std::string>>& settings);

/// The prefix that opens a transaction with `opening` ("BEGIN", "BEGIN ISOLATION LEVEL ...") and
/// sets vorel.user, vorel.roles, vorel.issuer, statement_timeout, vorel.operation_id,
/// vorel.cause_id, vorel.traceparent and vorel.tracestate, all local to the transaction.
/// `statement_timeout_ms` must be finite and positive: the server stops a statement at that limit.
[[nodiscard]] std::expected<std::vector<PrefixStatement>, ir::ExecError> begin_with_settings(
    std::string_view opening, const SessionIdentity& identity, const RequestDiagnostics& diagnostics,
    std::uint64_t statement_timeout_ms);

/// Adds plan_cache_mode = force_custom_plan to the prefix's settings (or makes a prefix of that
/// setting alone) when a statement of the group asks to be planned for its actual values.
[[nodiscard]] std::vector<PrefixStatement> with_custom_plans(std::vector<PrefixStatement> prefix, bool custom);

/// Renders role names as a compact JSON array of strings, in the given order.
[[nodiscard]] std::string roles_json(const std::vector<std::string>& roles);

}  // namespace vorel::postgres
