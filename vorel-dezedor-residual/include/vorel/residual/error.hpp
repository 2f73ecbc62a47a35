#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/text_sink.hpp>
#include <vorel/ir/validate_error.hpp>

namespace vorel::residual {

/// The kinds of residual failure, in the order their texts are listed.
enum class ErrorCode : std::uint8_t {
  invalid_plan, evaluation, unsupported, too_expensive, deadline_exceeded, precondition_failed, conflict,
  serialization_failure, unbound, check_failed, backend, internal,
};

/// The one error of residual evaluation, the residual operators and the in-memory store. Texts
/// are shared and the rare payloads sit behind one shared pointer, so errors copy cheaply.
class Error {
 public:
  static Error invalid_plan(std::vector<ir::LocatedError> errors);
  static Error evaluation(ir::SharedText text) { return Error(ErrorCode::evaluation, std::move(text)); }
  static Error evaluation(std::string text) { return evaluation(ir::SharedText(std::move(text))); }
  static Error unsupported(ir::SharedText text) { return Error(ErrorCode::unsupported, std::move(text)); }
  static Error unsupported(std::string text) { return unsupported(ir::SharedText(std::move(text))); }
  static Error too_expensive(ir::SharedText text) { return Error(ErrorCode::too_expensive, std::move(text)); }
  static Error too_expensive(std::string text) { return too_expensive(ir::SharedText(std::move(text))); }
  static Error deadline_exceeded() { return Error(ErrorCode::deadline_exceeded, {}); }
  static Error precondition_failed(ir::SourceRef target);
  static Error conflict(ir::SharedText text) { return Error(ErrorCode::conflict, std::move(text)); }
  static Error conflict(std::string text) { return conflict(ir::SharedText(std::move(text))); }
  static Error serialization_failure(ir::SourceRef target);
  static Error unbound(ir::ParamId param);
  static Error check_failed(ir::CheckFailure failure);
  static Error backend(ir::ExecError error);
  static Error internal(ir::PlanId node, ir::SharedText text);
  static Error internal(ir::PlanId node, std::string text) { return internal(node, ir::SharedText(std::move(text))); }

  [[nodiscard]] ErrorCode code() const noexcept { return code_; }
  /// Returns the message of the text-carrying kinds (evaluation, unsupported, too expensive,
  /// conflict, internal); empty for the others.
  [[nodiscard]] const ir::SharedText& message() const noexcept { return message_; }
  /// Returns the parameter of `unbound` or the node of `internal`.
  [[nodiscard]] std::uint32_t id() const noexcept { return id_; }
  /// Returns the written table of `precondition_failed` and `serialization_failure`, else null.
  [[nodiscard]] const ir::SourceRef* target() const noexcept;
  /// Returns the validation errors of `invalid_plan`, else null.
  [[nodiscard]] const std::vector<ir::LocatedError>* invalid_plan_errors() const noexcept;
  /// Returns the rule failures of `check_failed`, else null.
  [[nodiscard]] const ir::CheckFailure* check_failure() const noexcept;
  /// Returns the carried error of `backend`, else null.
  [[nodiscard]] const ir::ExecError* backend_error() const noexcept;

  /// Writes the display text, such as "evaluation error: division by zero".
  void fmt_text(ir::TextSink& sink) const;
  [[nodiscard]] std::string text() const;
  /// Converts into the shared execution error where a residual run hands its failure out.
  [[nodiscard]] ir::ExecError to_exec_error() const;

  /// Returns whether an And, Or, In or lambda may keep evaluating its other operands after this
  /// failure (evaluation failures and unbound parameters only).
  [[nodiscard]] bool deferrable() const noexcept {
    return code_ == ErrorCode::evaluation || code_ == ErrorCode::unbound;
  }

 private:
  struct Detail;
  Error(ErrorCode code, ir::SharedText message) : code_(code), message_(std::move(message)) {}

  ErrorCode code_;
  std::uint32_t id_ = 0;
  ir::SharedText message_;
  std::shared_ptr<const Detail> detail_;
};

template <class T>
using Result = std::expected<T, Error>;

/// Keeps, of several deferrable failures of one logical operator, the one with the smallest
/// text; a failure that cannot be deferred comes back at once and ends the operator.
[[nodiscard]] Result<void> defer_error(std::optional<Error>& slot, Error error);

}  // namespace vorel::residual
