#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/text_sink.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

enum class CheckKind : std::uint8_t;

/// The class of a database's refusal, which picks the message prefix and the error label.
enum class DbErrorKind : std::uint8_t {
  unique_violation, foreign_key_violation, not_null_violation, check_violation, integrity_other,
  serialization_failure, deadlock, data_exception, cardinality_violation, permission_denied, other,
};

/// What was being run when the database refused; `other` also stands for "not yet known".
enum class DbStatement : std::uint8_t { connect, begin, commit, rollback, select, insert, update, delete_, upsert, other };

/// A database's refusal of a statement.
struct DbFailure {
  DbErrorKind kind = DbErrorKind::other;
  DbStatement statement = DbStatement::other;
  std::optional<SharedText> backend;     // the database's name
  std::optional<SharedText> entity_set;  // the entity set concerned
  std::optional<SharedText> code;        // the database's own code (SQLSTATE or the engine's)
  std::optional<SharedText> constraint;
  std::optional<SharedText> schema;
  std::optional<SharedText> table;
  std::optional<SharedText> constraint_entity_set;  // the entity set that owns the constraint
  SharedText message;
};

/// Returns the database's message, followed by " (code)" when it gave a code.
[[nodiscard]] std::string db_error_text(const DbFailure& failure);

/// One rule of a Check node that rows violated.
struct CheckDetail {
  SharedText rule;
  SharedText code;
  CheckKind kind{};
  std::optional<SharedText> target;
  std::optional<SharedText> message;
  std::vector<std::pair<SharedText, Value>> params;
  std::optional<std::int64_t> row;
};

struct CheckFailure {
  std::vector<CheckDetail> details;  // in the order the rules failed
};

enum class HandlerCategory : std::uint8_t { validation, forbidden, not_found, conflict, precondition_failed, internal };

/// The failure of a script or registered handler.
struct HandlerFailure {
  HandlerCategory category = HandlerCategory::internal;
  std::optional<SharedText> code;
  std::optional<SharedText> target;
  SharedText message;
};

/// The one error that running a plan can produce. Immutable; texts are shared and the large
/// payloads sit behind one shared indirection, so copies are cheap.
class ExecError {
 public:
  struct Unsupported { SharedText text; };
  struct PreconditionFailed { SharedText set; SharedText backend; };
  struct Conflict { SharedText text; };
  struct QueryTooExpensive { SharedText limit; };
  struct Timeout {};
  struct ConnectionLost { SharedText text; };
  struct PoolExhausted { std::uint32_t max = 0; };
  struct Evaluation { SharedText text; };
  struct Other { SharedText text; };
  struct Internal { SharedText text; };
  struct CheckFailed { std::shared_ptr<const CheckFailure> failure; };
  struct Database { std::shared_ptr<const DbFailure> failure; };
  struct NoRow {};
  struct Handler { std::shared_ptr<const HandlerFailure> failure; };

  using Storage = std::variant<Unsupported, PreconditionFailed, Conflict, QueryTooExpensive, Timeout, ConnectionLost,
                               PoolExhausted, Evaluation, Other, Internal, CheckFailed, Database, NoRow, Handler>;
  enum class Kind : std::uint8_t {
    unsupported, precondition_failed, conflict, query_too_expensive, timeout, connection_lost, pool_exhausted,
    evaluation, other, internal, check_failed, database, no_row, handler,
  };

  template <class T>
    requires std::is_constructible_v<Storage, T&&>
  ExecError(T&& payload) : storage_(std::forward<T>(payload)) {}  // NOLINT: payloads convert implicitly
  static ExecError database(DbFailure failure) { return Database{std::make_shared<const DbFailure>(std::move(failure))}; }
  static ExecError check_failed(CheckFailure failure) {
    return CheckFailed{std::make_shared<const CheckFailure>(std::move(failure))};
  }
  static ExecError handler(HandlerFailure failure) {
    return Handler{std::make_shared<const HandlerFailure>(std::move(failure))};
  }

  [[nodiscard]] Kind kind() const noexcept { return Kind(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept { return std::get_if<T>(&storage_); }
  /// Returns the database refusal this error carries, or null.
  [[nodiscard]] const DbFailure* db_failure() const noexcept;

  /// Writes the message, such as "serialization failure: deadlock detected (40P01)".
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
  /// Returns the fixed label of the telemetry ("timeout", "db_deadlock").
  [[nodiscard]] std::string_view kind_label() const noexcept;

  /// Fills in the context a database refusal lacks: the backend name when absent, the
  /// statement when still `other`, and the entity set when absent and given. Any other
  /// error comes back unchanged.
  [[nodiscard]] ExecError add_read_context(SharedText backend, std::optional<SharedText> entity_set,
                                           DbStatement statement) const;

 private:
  Storage storage_;
};

}  // namespace vorel::ir
