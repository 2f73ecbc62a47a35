#include <vorel/postgres/pg_query.hpp>

#include <libpq-fe.h>

#include "pg_io.hpp"

namespace vorel::postgres {
namespace {

std::unexpected<QueryFailure> client_failure(std::string text) {
  PgError error;
  error.text = text;
  error.message = std::move(text);
  return std::unexpected(QueryFailure{std::move(error)});
}

}  // namespace

std::expected<std::vector<OwnedRow>, QueryFailure> pg_query_until(PgConn& conn, std::string_view text,
                                                                 const std::vector<TextParam>& params,
                                                                 Deadline deadline) {
  PGconn* raw = conn.raw();
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK)
    return std::unexpected(QueryFailure{lost_connection_error(raw)});
  if (text.find('\0') != std::string_view::npos) return client_failure("a statement text holds a NUL character");
  std::vector<Oid> types;
  std::vector<const char*> values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].text.find('\0') != std::string::npos)
      return client_failure("parameter $" + std::to_string(i + 1) + " holds a NUL character");
    types.push_back(params[i].type);
    values.push_back(params[i].null ? nullptr : params[i].text.c_str());
  }
  const std::string statement(text);
  if (!PQsendQueryParams(raw, statement.c_str(), static_cast<int>(params.size()), types.data(), values.data(), nullptr,
                         nullptr, 1))
    return std::unexpected(QueryFailure{lost_connection_error(raw)});
  std::vector<OwnedRow> rows;
  std::optional<PgError> failure;
  for (;;) {
    const WaitOutcome waited = await_result(raw, deadline);
    if (waited == WaitOutcome::deadline) {
      conn.abandon();
      return std::unexpected(QueryFailure{std::nullopt});
    }
    if (waited == WaitOutcome::failed) {
      conn.flags().broken.store(true);
      return std::unexpected(QueryFailure{lost_connection_error(raw)});
    }
    ResultPtr result(PQgetResult(raw));
    if (!result) break;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK) {
      const int columns = PQnfields(result.get());
      for (int r = 0; r < PQntuples(result.get()); ++r) {
        OwnedRow row;
        for (int c = 0; c < columns; ++c) {
          row.types.push_back(PQftype(result.get(), c));
          if (PQgetisnull(result.get(), r, c)) {
            row.values.emplace_back(std::nullopt);
          } else {
            row.values.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
          }
        }
        rows.push_back(std::move(row));
      }
    } else if (status != PGRES_COMMAND_OK && !failure) {
      failure = error_from_result(raw, result.get());
    }
  }
  if (failure) return std::unexpected(QueryFailure{std::move(failure)});
  return rows;
}

std::expected<OwnedRow, QueryFailure> pg_query_one_until(PgConn& conn, std::string_view text,
                                                        const std::vector<TextParam>& params, Deadline deadline) {
  auto rows = pg_query_until(conn, text, params, deadline);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->size() != 1) return client_failure("query returned an unexpected number of rows");
  return std::move(rows->front());
}

std::string query_failure_text(const QueryFailure& failure) {
  return failure.error ? failure.error->text : std::string("PostgreSQL query deadline expired");
}

}  // namespace vorel::postgres
