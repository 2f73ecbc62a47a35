#include <vorel/odata/exec_error_mapping.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::odata {
namespace {

using ir::DbErrorKind;
using ir::ExecError;

ODataError conflict(std::string_view message) { return ODataError(409, "Conflict", std::string(message)); }

ODataError map_database(const ir::DbFailure& failure) {
  switch (failure.kind) {
    case DbErrorKind::unique_violation:
      return conflict("a record with this key or unique value already exists");
    case DbErrorKind::foreign_key_violation:
      return conflict("the request refers to a record that does not exist, or removes one that others refer to");
    case DbErrorKind::not_null_violation:
      return conflict("a required value is missing");
    case DbErrorKind::check_violation:
      return conflict("a value does not satisfy a check of the database");
    case DbErrorKind::integrity_other:
      return conflict("the request conflicts with a constraint of the database");
    case DbErrorKind::serialization_failure:
    case DbErrorKind::deadlock:
      return ODataError(409, "TransactionConflict", "the transaction conflicted with another one; try the request again");
    case DbErrorKind::data_exception:
      return ODataError(400, "EvaluationFailed",
                        "evaluation error: a value in the request is out of range, not valid for its type, or divides "
                        "by zero");
    case DbErrorKind::cardinality_violation:
      return ODataError(400, "EvaluationFailed", "evaluation error: a sub-query returned more than one row");
    case DbErrorKind::permission_denied:
      return ODataError(403, "Forbidden", "the database denied permission for this operation");
    case DbErrorKind::other:
      break;
  }
  return ODataError(500, "InternalError", std::string(internal_error_message));
}

ODataError map_handler(const ir::HandlerFailure& failure) {
  using ir::HandlerCategory;
  ODataError error;
  switch (failure.category) {
    case HandlerCategory::validation: error = ODataError(400, "ValidationFailed", ""); break;
    case HandlerCategory::forbidden: error = ODataError(403, "Forbidden", ""); break;
    case HandlerCategory::not_found: error = ODataError(404, "NotFound", ""); break;
    case HandlerCategory::conflict: error = ODataError(409, "Conflict", ""); break;
    case HandlerCategory::precondition_failed: error = ODataError(412, "PreconditionFailed", ""); break;
    case HandlerCategory::internal: error = ODataError(500, "InternalError", ""); break;
  }
  error.message = std::string(failure.message.view());
  if (failure.target) error = std::move(error).with_target(std::string(failure.target->view()));
  if (failure.code) error = std::move(error).with_code(std::string(failure.code->view()));
  return error;
}

std::string json_text(const ir::Value& value) {
  auto json = catalog::catalog_value_to_json(value, nullptr, nullptr);
  return platform::to_json_text(json ? *json : platform::Json());
}

void log_failure(const ExecError& error, std::uint16_t status) {
  platform::log_event("vorel_dezedor::error", platform::LogLevel::error, "a request failed",
                      {{"error_kind", std::string(error.kind_label())},
                       {"status", std::int64_t(status)},
                       {"detail", error.text()}});
}

}  // namespace

ODataError map_engine_error(const ExecError& error) {
  ODataError mapped;
  bool database = false;
  switch (error.kind()) {
    case ExecError::Kind::unsupported:
      mapped = not_implemented(std::string(error.get_if<ExecError::Unsupported>()->text.view()));
      break;
    case ExecError::Kind::precondition_failed:
      mapped = ODataError(412, "PreconditionFailed", fmt::format("the stored entity of `{}` changed",
                                                                 error.get_if<ExecError::PreconditionFailed>()->set.view()));
      break;
    case ExecError::Kind::conflict:
      mapped = conflict(error.get_if<ExecError::Conflict>()->text.view());
      break;
    case ExecError::Kind::query_too_expensive:
      mapped = ODataError(400, "QueryTooExpensive", error.text());
      break;
    case ExecError::Kind::timeout:
      mapped = ODataError(503, "Timeout", "the request timed out");
      break;
    case ExecError::Kind::connection_lost:
      mapped = ODataError(503, "ConnectionLost",
                          "the service lost its connection to the database; the request may not have been applied, "
                          "try it again")
                   .with_header("Retry-After", "1");
      break;
    case ExecError::Kind::pool_exhausted:
      mapped = ODataError(503, "PoolExhausted", "the database is busy; retry shortly").with_header("Retry-After", "1");
      break;
    case ExecError::Kind::evaluation:
      mapped = ODataError(400, "EvaluationFailed",
                          fmt::format("evaluation error: {}", error.get_if<ExecError::Evaluation>()->text.view()));
      break;
    case ExecError::Kind::other:
    case ExecError::Kind::internal:
      mapped = ODataError(500, "InternalError", std::string(internal_error_message));
      break;
    case ExecError::Kind::check_failed:
      mapped = map_check_failures(error.get_if<ExecError::CheckFailed>()->failure->details, "");
      break;
    case ExecError::Kind::database:
      mapped = map_database(*error.db_failure());
      database = true;
      break;
    case ExecError::Kind::no_row:
      mapped = not_found("no entity has the requested key");
      break;
    case ExecError::Kind::handler:
      return map_handler(*error.get_if<ExecError::Handler>()->failure);
  }
  if (database || mapped.status >= 500) log_failure(error, mapped.status);
  return mapped;
}

ODataError map_check_failures(const std::vector<ir::CheckDetail>& failures, std::string_view prefix) {
  const auto any_code = [&](std::string_view code) {
    for (const auto& failure : failures) {
      if (failure.code == code) return true;
    }
    return false;
  };
  for (const auto& failure : failures) {
    if (failure.kind != ir::CheckKind::invalid) {
      return ODataError(403, "Forbidden", "the operation is not allowed for this caller and record");
    }
  }
  const bool all_parent_missing = !failures.empty() && std::all_of(failures.begin(), failures.end(), [](const auto& f) {
    return f.rule == "parentExists" && f.code == "NotFound";
  });
  if (all_parent_missing) return not_found("the entity this write nests under no longer exists");
  if (any_code("ETagChanged")) {
    return ODataError(412, "PreconditionFailed", "If-Match: the entity has changed since its ETag was read");
  }
  if (any_code("UserRowChanged")) {
    return ODataError(409, "TransactionConflict",
                      "the caller's user record changed while the request was being planned; send the request again");
  }

  std::vector<ODataErrorDetail> details;
  for (const auto& failure : failures) {
    ODataErrorDetail detail;
    detail.code = std::string(failure.code.view());
    detail.message = failure.message ? std::string(failure.message->view())
                                     : fmt::format("the record does not meet the rule `{}`", failure.rule.view());
    if (failure.target) {
      detail.target = prefix.empty() ? std::string(failure.target->view())
                                     : fmt::format("{}/{}", prefix, failure.target->view());
    }
    for (const auto& [name, value] : failure.params) {
      if (name == "@VorelData.StopOnError") {
        detail.stop_on_error = true;
      } else if (name == "@VorelData.SuggestedValue") {
        detail.suggested_value = json_text(value);
      } else {
        detail.params.emplace_back(std::string(name.view()), json_text(value));
      }
    }
    if (std::find(details.begin(), details.end(), detail) == details.end()) details.push_back(std::move(detail));
  }
  const bool all_unchanged = std::all_of(failures.begin(), failures.end(), [](const auto& f) { return f.rule == "valueUnchanged"; });
  std::string message = details.size() == 1 ? details.front().message
                        : all_unchanged    ? fmt::format("{} values were refused", details.size())
                                           : fmt::format("{} rules were not met", details.size());
  ODataError error = any_code("PreviewStale")            ? ODataError(409, "PreviewStale", std::move(message))
                     : any_code("HierarchyHasChildren") ? ODataError(409, "ModelIntegrity", std::move(message))
                                                        : ODataError(400, "ValidationFailed", std::move(message));
  error.ensure_extra().details = std::move(details);
  return error;
}

}  // namespace vorel::odata
