#include <vorel/residual/error.hpp>

#include <variant>

#include <fmt/format.h>

namespace vorel::residual {

struct Error::Detail {
  std::variant<ir::SourceRef, std::vector<ir::LocatedError>, std::shared_ptr<const ir::CheckFailure>, ir::ExecError>
      payload;
};

namespace {

void write_target(ir::TextSink& sink, const ir::SourceRef& target) {
  sink.append(target.set.view());
  sink.append('@');
  sink.append(target.database.view());
}

std::string target_text(const ir::SourceRef& target) {
  std::string out;
  ir::StringSink sink(out);
  write_target(sink, target);
  return out;
}

}  // namespace

Error Error::invalid_plan(std::vector<ir::LocatedError> errors) {
  Error error(ErrorCode::invalid_plan, {});
  error.detail_ = std::make_shared<const Detail>(Detail{std::move(errors)});
  return error;
}

Error Error::precondition_failed(ir::SourceRef target) {
  Error error(ErrorCode::precondition_failed, {});
  error.detail_ = std::make_shared<const Detail>(Detail{std::move(target)});
  return error;
}

Error Error::serialization_failure(ir::SourceRef target) {
  Error error(ErrorCode::serialization_failure, {});
  error.detail_ = std::make_shared<const Detail>(Detail{std::move(target)});
  return error;
}

Error Error::unbound(ir::ParamId param) {
  Error error(ErrorCode::unbound, {});
  error.id_ = ir::index(param);
  return error;
}

Error Error::check_failed(ir::CheckFailure failure) {
  Error error(ErrorCode::check_failed, {});
  error.detail_ = std::make_shared<const Detail>(Detail{std::make_shared<const ir::CheckFailure>(std::move(failure))});
  return error;
}

Error Error::backend(ir::ExecError carried) {
  Error error(ErrorCode::backend, {});
  error.detail_ = std::make_shared<const Detail>(Detail{std::move(carried)});
  return error;
}

Error Error::internal(ir::PlanId node, ir::SharedText text) {
  Error error(ErrorCode::internal, std::move(text));
  error.id_ = ir::index(node);
  return error;
}

const ir::SourceRef* Error::target() const noexcept {
  return detail_ ? std::get_if<ir::SourceRef>(&detail_->payload) : nullptr;
}

const std::vector<ir::LocatedError>* Error::invalid_plan_errors() const noexcept {
  return detail_ ? std::get_if<std::vector<ir::LocatedError>>(&detail_->payload) : nullptr;
}

const ir::CheckFailure* Error::check_failure() const noexcept {
  if (!detail_) return nullptr;
  const auto* failure = std::get_if<std::shared_ptr<const ir::CheckFailure>>(&detail_->payload);
  return failure ? failure->get() : nullptr;
}

const ir::ExecError* Error::backend_error() const noexcept {
  return detail_ ? std::get_if<ir::ExecError>(&detail_->payload) : nullptr;
}

void Error::fmt_text(ir::TextSink& sink) const {
  switch (code_) {
    case ErrorCode::invalid_plan: {
      sink.append("invalid plan: ");
      const auto* errors = invalid_plan_errors();
      for (std::size_t i = 0; errors && i < errors->size(); ++i) {
        if (i > 0) sink.append("; ");
        sink.append(fmt::format("plan#{}: ", ir::index((*errors)[i].node)));
        (*errors)[i].error.fmt_text(sink);
      }
      return;
    }
    case ErrorCode::evaluation: sink.append("evaluation error: "); break;
    case ErrorCode::unsupported: sink.append("unsupported: "); break;
    case ErrorCode::too_expensive: sink.append("query too expensive: "); break;
    case ErrorCode::deadline_exceeded: sink.append("request deadline exceeded"); return;
    case ErrorCode::precondition_failed:
      sink.append("precondition failed on ");
      write_target(sink, *target());
      return;
    case ErrorCode::conflict: sink.append("conflict: "); break;
    case ErrorCode::serialization_failure:
      sink.append("serialization failure: ");
      write_target(sink, *target());
      sink.append(" was changed by another transaction since this one began");
      return;
    case ErrorCode::unbound: sink.append(fmt::format("param#{} has no value bound", id_)); return;
    case ErrorCode::check_failed: ir::ExecError::check_failed(*check_failure()).fmt_text(sink); return;
    case ErrorCode::backend: backend_error()->fmt_text(sink); return;
    case ErrorCode::internal: sink.append(fmt::format("internal error at plan#{}: ", id_)); break;
  }
  sink.append(message_.view());
}

std::string Error::text() const {
  std::string out;
  ir::StringSink sink(out);
  fmt_text(sink);
  return out;
}

ir::ExecError Error::to_exec_error() const {
  switch (code_) {
    case ErrorCode::evaluation: return ir::ExecError::Evaluation{message_};
    case ErrorCode::unsupported: return ir::ExecError::Unsupported{message_};
    case ErrorCode::too_expensive: return ir::ExecError::QueryTooExpensive{message_};
    case ErrorCode::deadline_exceeded: return ir::ExecError::Timeout{};
    case ErrorCode::precondition_failed:
      return ir::ExecError::PreconditionFailed{target()->set, target()->database};
    case ErrorCode::conflict: return ir::ExecError::Conflict{message_};
    case ErrorCode::serialization_failure: {
      ir::DbFailure failure;
      failure.kind = ir::DbErrorKind::serialization_failure;
      failure.backend = target()->database;
      failure.entity_set = target()->set;
      failure.message = ir::SharedText(target_text(*target()) + " was changed by another transaction since this one began");
      return ir::ExecError::database(std::move(failure));
    }
    case ErrorCode::unbound: return ir::ExecError::Evaluation{ir::SharedText(text())};
    case ErrorCode::check_failed: return ir::ExecError::check_failed(*check_failure());
    case ErrorCode::backend: return *backend_error();
    case ErrorCode::invalid_plan:
    case ErrorCode::internal: break;
  }
  return ir::ExecError::Other{ir::SharedText(text())};
}

Result<void> defer_error(std::optional<Error>& slot, Error error) {
  if (!error.deferrable()) {
    slot.reset();
    return std::unexpected(std::move(error));
  }
  if (!slot) {
    slot = std::move(error);
    return {};
  }
  // Byte order of the texts, a prefix first; on a tie the first failure stays.
  if (error.text() < slot->text()) slot = std::move(error);
  return {};
}

}  // namespace vorel::residual
