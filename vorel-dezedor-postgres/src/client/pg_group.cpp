#include <vorel/postgres/pg_group.hpp>

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "pg_io.hpp"

namespace vorel::postgres {
namespace {

using Kind = GroupError::Kind;

// One statement on the wire: a prefix statement or a group statement.
struct WireItem {
  std::string_view text;
  const std::vector<TextParam>* params = nullptr;
  GroupStatement* statement = nullptr;  // null for the prefix
  std::string key;
  std::string name;
  bool unnamed = false;      // sent without a prepared statement, ahead of every prepare
  bool prepare = false;      // this item sends the prepare of its name
  bool prepared_ok = false;
  std::vector<Oid> oids;
  std::vector<const char*> values;
};

enum class Step : std::uint8_t { deallocate, prepare, execute, commit };
struct Command {
  Step step;
  std::size_t item = 0;
};

PgError client_error(std::string text) {
  PgError error;
  error.text = text;
  error.message = std::move(text);
  return error;
}

std::optional<std::string> check_item(std::string_view text, const std::vector<TextParam>& params) {
  if (text.find('\0') != std::string_view::npos) return std::string("a statement text holds a NUL character");
  if (params.size() > 65535) return fmt::format("{} parameters are more than a statement can bind", params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].text.find('\0') != std::string::npos)
      return fmt::format("parameter ${} holds a NUL character, which the server cannot store in text", i + 1);
    if (params[i].text.size() >= std::size_t{std::numeric_limits<std::int32_t>::max()})
      return fmt::format("parameter ${} is too large to transmit", i + 1);
  }
  return std::nullopt;
}

std::string statement_key(std::string_view text, const std::vector<TextParam>& params) {
  std::string key(text);
  key.push_back('\0');
  for (const auto& param : params) key += fmt::format("{},", param.type);
  return key;
}

std::uint64_t affected_rows(const PGresult* result) {
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  std::uint64_t value = 0;
  if (count && *count) std::from_chars(count, count + std::strlen(count), value);
  return value;
}

}  // namespace

std::expected<void, GroupError> run_statement_group(PgConn& conn, std::span<const PrefixStatement> prefix, bool commit,
                                                    std::span<GroupStatement> statements, std::uint64_t& rows_seen,
                                                    std::optional<Deadline> deadline, bool read_only) {
  if (prefix.empty() && statements.empty() && !commit) return {};

  // Everything is checked before the first byte goes out, so a refusal leaves nothing half sent.
  std::vector<WireItem> items;
  items.reserve(prefix.size() + statements.size());
  // The opening statements of the prefix (BEGIN and its isolation level) run before anything else
  // reaches the server: preparing a query first would take the transaction's snapshot, after
  // which the isolation level can no longer be set.
  bool leading = true;
  for (const auto& p : prefix) {
    leading = leading && p.params.empty();
    items.push_back(WireItem{p.text, &p.params});
    items.back().unnamed = leading;
  }
  for (auto& s : statements) items.push_back(WireItem{s.text, &s.params, &s});
  for (const auto& item : items) {
    if (auto problem = check_item(item.text, *item.params))
      return std::unexpected(GroupError{item.statement ? Kind::statement_failed : Kind::prefix_failed, std::nullopt,
                                        client_error(std::move(*problem))});
  }
  PGconn* raw = conn.raw();
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK)
    return std::unexpected(GroupError{prefix.empty() ? Kind::statement_failed : Kind::prefix_failed, std::nullopt,
                                      lost_connection_error(raw)});

  ConnFlags& flags = conn.flags();
  flags.broken.store(true);
  auto& cache = conn.statements();

  // Look every statement up; prepare each missing key once.
  std::size_t missing = 0;
  for (auto& item : items) {
    if (item.unnamed) continue;
    item.key = statement_key(item.text, *item.params);
    if (cache.names.find(item.key) == cache.names.end()) ++missing;
  }
  const bool reset = cache.reset_pending || cache.names.size() + missing > statement_cache_limit;
  if (reset) {
    cache.names.clear();
    cache.reset_pending = false;
  }
  std::unordered_map<std::string_view, std::size_t> fresh;  // key -> item that prepares it
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    if (item.unnamed) continue;
    if (auto found = cache.names.find(item.key); found != cache.names.end()) {
      item.name = found->second;
    } else if (auto earlier = fresh.find(item.key); earlier != fresh.end()) {
      item.name = items[earlier->second].name;
    } else {
      item.name = fmt::format("vde_s{}", ++cache.next_name);
      item.prepare = true;
      fresh.emplace(item.key, i);
    }
    for (const auto& param : *item.params) {
      item.oids.push_back(param.type);
      item.values.push_back(param.null ? nullptr : param.text.c_str());
    }
  }
  bool has_handler = false;
  for (const auto& s : statements) has_handler = has_handler || static_cast<bool>(s.handler);
  const bool commit_in_pipeline = commit && (!has_handler || read_only);

  // Queue the whole exchange in one pipeline.
  std::vector<Command> commands;
  bool sent = PQenterPipelineMode(raw) == 1;
  if (sent && reset) {
    sent = PQsendQueryParams(raw, "DEALLOCATE ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    commands.push_back({Step::deallocate});
  }
  for (std::size_t i = 0; sent && i < items.size() && items[i].unnamed; ++i) {
    const std::string text(items[i].text);
    sent = PQsendQueryParams(raw, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
    commands.push_back({Step::execute, i});
  }
  for (std::size_t i = 0; sent && i < items.size(); ++i) {
    const auto& item = items[i];
    if (!item.prepare) continue;
    const std::string text(item.text);
    sent = PQsendPrepare(raw, item.name.c_str(), text.c_str(), static_cast<int>(item.oids.size()),
                         item.oids.data()) == 1;
    commands.push_back({Step::prepare, i});
  }
  for (std::size_t i = 0; sent && i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.unnamed) continue;
    const int result_format = item.statement && item.statement->text_results ? 0 : 1;
    sent = PQsendQueryPrepared(raw, item.name.c_str(), static_cast<int>(item.values.size()), item.values.data(),
                               nullptr, nullptr, result_format) == 1;
    commands.push_back({Step::execute, i});
  }
  if (sent && commit_in_pipeline) {
    sent = PQsendQueryParams(raw, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    commands.push_back({Step::commit});
  }
  if (sent) sent = PQpipelineSync(raw) == 1;
  if (!sent) {
    // The client could not queue the exchange: the connection is unusable, broken stays set.
    return std::unexpected(GroupError{prefix.empty() ? Kind::statement_failed : Kind::prefix_failed, std::nullopt,
                                      lost_connection_error(raw)});
  }

  std::optional<GroupError> outcome;
  const auto fail = [&](Kind kind, PgError error) {
    if (!outcome) outcome = GroupError{kind, std::nullopt, std::move(error)};
  };
  const auto stage_of = [&](const Command& command) {
    switch (command.step) {
      case Step::deallocate: return Kind::statement_failed;
      case Step::commit: return Kind::commit_failed;
      default: return items[command.item].statement ? Kind::statement_failed : Kind::prefix_failed;
    }
  };

  for (const auto& command : commands) {
    WireItem* item = command.step == Step::prepare || command.step == Step::execute ? &items[command.item] : nullptr;
    GroupStatement* statement = item ? item->statement : nullptr;
    bool stopped = false;
    if (command.step == Step::execute && statement && statement->handler) (void)PQsetSingleRowMode(raw);
    for (;;) {
      const WaitOutcome waited = await_result(raw, deadline);
      if (waited == WaitOutcome::deadline) {
        conn.abandon();
        return std::unexpected(GroupError{Kind::deadline_expired, std::nullopt, std::nullopt});
      }
      if (waited == WaitOutcome::failed) {
        fail(stage_of(command), lost_connection_error(raw));
        return std::unexpected(std::move(*outcome));  // the connection is gone; broken stays set
      }
      ResultPtr result(PQgetResult(raw));
      if (!result) break;
      const ExecStatusType status = PQresultStatus(result.get());
      switch (status) {
        case PGRES_PIPELINE_ABORTED: break;  // skipped after an earlier failure, which decides
        case PGRES_FATAL_ERROR:
        case PGRES_BAD_RESPONSE:
        case PGRES_NONFATAL_ERROR: fail(stage_of(command), error_from_result(raw, result.get())); break;
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: {
          if (command.step == Step::prepare) {
            item->prepared_ok = true;
            break;
          }
          if (command.step == Step::commit) {
            if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
              fail(Kind::commit_failed, client_error("the transaction was rolled back instead of committed"));
            break;
          }
          if (statement == nullptr) break;
          const int rows = PQntuples(result.get());
          for (int row = 0; row < rows && !outcome && !stopped && statement->handler; ++row) {
            ++rows_seen;
            auto answer = statement->handler(PgRow(result.get(), row));
            if (!answer) {
              outcome = GroupError{Kind::handler_failed, std::move(answer.error()), std::nullopt};
            } else if (*answer == RowAnswer::stop) {
              stopped = true;
            }
          }
          if (status != PGRES_SINGLE_TUPLE) statement->rows_affected = affected_rows(result.get());
          break;
        }
        default: break;
      }
    }
  }
  // The pipeline ends with its synchronisation point.
  for (;;) {
    const WaitOutcome waited = await_result(raw, deadline);
    if (waited == WaitOutcome::deadline) {
      conn.abandon();
      return std::unexpected(GroupError{Kind::deadline_expired, std::nullopt, std::nullopt});
    }
    if (waited == WaitOutcome::failed) {
      fail(Kind::statement_failed, lost_connection_error(raw));
      return std::unexpected(std::move(*outcome));
    }
    ResultPtr result(PQgetResult(raw));
    if (result && PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
  }
  (void)PQexitPipelineMode(raw);

  for (const auto& item : items) {
    if (!item.prepare || !item.prepared_ok) continue;
    if (cache.names.size() >= statement_cache_limit) {
      cache.reset_pending = true;  // the server holds statements the cache no longer names
      continue;
    }
    cache.names.insert_or_assign(item.key, item.name);
  }
  if (outcome && outcome->kind == Kind::statement_failed) {
    cache.names.clear();
    cache.reset_pending = true;
  }

  if (commit) {
    if (!outcome && !commit_in_pipeline) {
      auto tag = pg_command_tag_until(conn, "COMMIT", deadline);
      if (!tag) {
        if (!tag.error().error) return std::unexpected(GroupError{Kind::deadline_expired, std::nullopt, std::nullopt});
        fail(Kind::commit_failed, std::move(*tag.error().error));
      } else if (*tag != "COMMIT") {
        fail(Kind::commit_failed, client_error("the transaction was rolled back instead of committed"));
      }
    }
    // A group that commits leaves no transaction behind, whatever failed.
    if (conn.raw() && PQtransactionStatus(conn.raw()) != PQTRANS_IDLE) {
      auto rolled_back = pg_batch_until(conn, "ROLLBACK", deadline);
      if (!rolled_back && !rolled_back.error().error)
        return std::unexpected(GroupError{Kind::deadline_expired, std::nullopt, std::nullopt});
    }
  }

  const bool prefix_failed = outcome && outcome->kind == Kind::prefix_failed;
  const bool clean = conn.raw() && PQstatus(conn.raw()) == CONNECTION_OK &&
                     (!commit || PQtransactionStatus(conn.raw()) == PQTRANS_IDLE);
  if (!prefix_failed && clean) flags.broken.store(false);
  if (outcome) return std::unexpected(std::move(*outcome));
  return {};
}

std::expected<void, GroupError> run_group_retrying(PgConn& conn, std::span<const PrefixStatement> prefix,
                                                   bool opens_transaction, bool commit,
                                                   std::span<GroupStatement> statements,
                                                   std::optional<Deadline> deadline, bool read_only) {
  std::uint64_t rows_seen = 0;
  auto first = run_statement_group(conn, prefix, commit, statements, rows_seen, deadline, read_only);
  if (first || first.error().kind != Kind::statement_failed || !opens_transaction || !commit || rows_seen != 0)
    return first;
  const auto& error = first.error().client_error;
  if (!error || !error->sqlstate || (*error->sqlstate != "0A000" && *error->sqlstate != "26000")) return first;
  for (auto& statement : statements) statement.rows_affected.reset();
  return run_statement_group(conn, prefix, commit, statements, rows_seen, deadline, read_only);
}

ir::ExecError group_error_to_exec(const GroupError& error) {
  switch (error.kind) {
    case Kind::handler_failed:
      if (error.handler_error) return *error.handler_error;
      break;
    case Kind::deadline_expired: return ir::ExecError::Timeout{};
    default: break;
  }
  if (!error.client_error) return ir::ExecError::Internal{ir::SharedText("a statement group failed without an error")};
  auto mapped = classify_pg_error(*error.client_error);
  const auto* failure = mapped.db_failure();
  if (failure && (error.kind == Kind::prefix_failed || error.kind == Kind::commit_failed)) {
    ir::DbFailure copy = *failure;
    copy.statement = error.kind == Kind::prefix_failed ? ir::DbStatement::begin : ir::DbStatement::commit;
    return ir::ExecError::database(std::move(copy));
  }
  return mapped;
}

}  // namespace vorel::postgres
