#include <vorel/platform/request_context.hpp>

#include <utility>

namespace vorel::platform {
namespace {

thread_local std::optional<std::string> request_id_slot;
thread_local std::optional<DiagnosticContext> diagnostic_slot;

}  // namespace

std::optional<std::string> set_thread_request_id(std::optional<std::string> request_id) {
  return std::exchange(request_id_slot, std::move(request_id));
}

std::optional<std::string> thread_request_id() {
  return request_id_slot;
}

std::optional<DiagnosticContext> set_thread_diagnostic(std::optional<DiagnosticContext> diagnostic) {
  return std::exchange(diagnostic_slot, std::move(diagnostic));
}

std::optional<DiagnosticContext> current_diagnostic() {
  return diagnostic_slot;
}

}  // namespace vorel::platform
