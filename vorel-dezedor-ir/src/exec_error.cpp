#include <vorel/ir/exec_error.hpp>

#include <fmt/format.h>

namespace vorel::ir {
namespace {

std::string_view database_prefix(DbErrorKind kind) {
  switch (kind) {
    case DbErrorKind::serialization_failure:
    case DbErrorKind::deadlock: return "serialization failure: ";
    case DbErrorKind::data_exception:
    case DbErrorKind::cardinality_violation: return "evaluation error: ";
    case DbErrorKind::permission_denied: return "permission denied: ";
    case DbErrorKind::other: return "backend error: ";
    default: return "conflict: ";
  }
}

void write_db_text(TextSink& sink, const DbFailure& failure) {
  sink.append(failure.message.view());
  if (failure.code) {
    sink.append(" (");
    sink.append(failure.code->view());
    sink.append(')');
  }
}

void write_check_failure(TextSink& sink, const CheckFailure& failure) {
  sink.append("check failed:");
  for (std::size_t i = 0; i < failure.details.size(); ++i) {
    const CheckDetail& detail = failure.details[i];
    sink.append(i == 0 ? " " : ", ");
    sink.append(detail.code.view());
    if (detail.target) {
      sink.append(" on ");
      sink.append(detail.target->view());
    }
    if (detail.row) sink.append(fmt::format(" (row {})", *detail.row));
  }
}

}  // namespace

std::string db_error_text(const DbFailure& failure) {
  std::string out;
  StringSink sink(out);
  write_db_text(sink, failure);
  return out;
}

const DbFailure* ExecError::db_failure() const noexcept {
  const auto* database = get_if<Database>();
  return database ? database->failure.get() : nullptr;
}

void ExecError::fmt_text(TextSink& sink) const {
  auto prefixed = [&](std::string_view prefix, const SharedText& text) {
    sink.append(prefix);
    sink.append(text.view());
  };
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, Unsupported>) {
          prefixed("unsupported: ", payload.text);
        } else if constexpr (std::is_same_v<T, PreconditionFailed>) {
          prefixed("precondition failed on ", payload.set);
          prefixed("@", payload.backend);
        } else if constexpr (std::is_same_v<T, Conflict>) {
          prefixed("conflict: ", payload.text);
        } else if constexpr (std::is_same_v<T, QueryTooExpensive>) {
          prefixed("query too expensive: ", payload.limit);
        } else if constexpr (std::is_same_v<T, Timeout>) {
          sink.append("statement timed out");
        } else if constexpr (std::is_same_v<T, ConnectionLost>) {
          prefixed("connection lost: ", payload.text);
        } else if constexpr (std::is_same_v<T, PoolExhausted>) {
          sink.append(fmt::format("the database is busy: all {} connections of its pool are in use", payload.max));
        } else if constexpr (std::is_same_v<T, Evaluation>) {
          prefixed("evaluation error: ", payload.text);
        } else if constexpr (std::is_same_v<T, Other>) {
          prefixed("backend error: ", payload.text);
        } else if constexpr (std::is_same_v<T, Internal>) {
          prefixed("internal error: ", payload.text);
        } else if constexpr (std::is_same_v<T, CheckFailed>) {
          write_check_failure(sink, *payload.failure);
        } else if constexpr (std::is_same_v<T, Database>) {
          sink.append(database_prefix(payload.failure->kind));
          write_db_text(sink, *payload.failure);
        } else if constexpr (std::is_same_v<T, NoRow>) {
          sink.append("no row: the operation addresses an entity that does not exist");
        } else {
          static_assert(std::is_same_v<T, Handler>);
          sink.append(payload.failure->message.view());
        }
      },
      storage_);
}

std::string ExecError::text() const {
  std::string out;
  StringSink sink(out);
  fmt_text(sink);
  return out;
}

std::string_view ExecError::kind_label() const noexcept {
  static constexpr std::string_view labels[] = {
      "unsupported", "precondition_failed", "conflict", "query_too_expensive", "timeout", "connection_lost",
      "pool_exhausted", "evaluation", "other", "internal", "check_failed", "", "no_row", "handler"};
  static constexpr std::string_view database_labels[] = {
      "db_unique_violation", "db_foreign_key", "db_not_null", "db_check", "db_integrity", "db_serialization_failure",
      "db_deadlock", "db_data_exception", "db_cardinality", "db_permission_denied", "db_other"};
  if (const DbFailure* failure = db_failure()) return database_labels[std::size_t(failure->kind)];
  return labels[storage_.index()];
}

ExecError ExecError::add_read_context(SharedText backend, std::optional<SharedText> entity_set,
                                      DbStatement statement) const {
  const DbFailure* failure = db_failure();
  if (!failure) return *this;
  DbFailure filled = *failure;
  if (!filled.backend) filled.backend = std::move(backend);
  if (filled.statement == DbStatement::other) filled.statement = statement;
  if (!filled.entity_set && entity_set) filled.entity_set = std::move(entity_set);
  return database(std::move(filled));
}

}  // namespace vorel::ir
