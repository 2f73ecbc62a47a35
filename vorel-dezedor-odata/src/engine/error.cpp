#include <vorel/odata/error.hpp>

#include <vorel/platform/log.hpp>

namespace vorel::odata {

ODataError::ODataError(const ODataError& other)
    : code(other.code),
      message(other.message),
      extra(other.extra ? std::make_unique<ODataErrorExtra>(*other.extra) : nullptr),
      status(other.status) {}

ODataError& ODataError::operator=(const ODataError& other) {
  if (this != &other) *this = ODataError(other);
  return *this;
}

ODataErrorExtra& ODataError::ensure_extra() {
  if (!extra) extra = std::make_unique<ODataErrorExtra>();
  return *extra;
}

std::optional<std::string_view> ODataError::target() const noexcept {
  if (!extra || !extra->target) return std::nullopt;
  return std::string_view(*extra->target);
}

std::string_view ODataError::written_code() const noexcept {
  if (extra && extra->code_override) return *extra->code_override;
  return code;
}

std::optional<std::string_view> ODataError::header(std::string_view name) const noexcept {
  if (!extra) return std::nullopt;
  for (const auto& [header_name, value] : extra->headers) {
    if (header_name == name) return std::string_view(value);
  }
  return std::nullopt;
}

ODataError ODataError::with_code(std::string new_code) && {
  ensure_extra().code_override = std::move(new_code);
  return std::move(*this);
}

ODataError ODataError::with_target(std::string new_target) && {
  ensure_extra().target = std::move(new_target);
  return std::move(*this);
}

ODataError ODataError::with_header(std::string_view name, std::string value) && {
  ensure_extra().headers.emplace_back(name, std::move(value));
  return std::move(*this);
}

ODataError ODataError::with_location(QueryLocation location) && {
  ensure_extra().location = location;
  return std::move(*this);
}

ODataError ODataError::with_option(std::string concerned) && {
  ensure_extra().option = std::move(concerned);
  return std::move(*this);
}

ODataError retarget_error(ODataError error, std::optional<std::string> target,
                          std::vector<std::optional<std::string>> detail_targets) {
  if (target) error = std::move(error).with_target(std::move(*target));
  if (!error.extra) return error;
  auto& details = error.extra->details;
  for (std::size_t i = 0; i < details.size() && i < detail_targets.size(); ++i) {
    if (detail_targets[i]) details[i].target = std::move(*detail_targets[i]);
  }
  return error;
}

ODataError invalid_request(std::string message) { return {400, "InvalidRequest", std::move(message)}; }
ODataError invalid_query(std::string message) { return {400, "InvalidQuery", std::move(message)}; }
ODataError not_found(std::string message) { return {404, "NotFound", std::move(message)}; }
ODataError not_implemented(std::string message) { return {501, "NotImplemented", std::move(message)}; }
ODataError request_timed_out() { return {503, "Timeout", "the request timed out"}; }

ODataError internal_error(std::string_view detail) {
  platform::log_event("vorel_dezedor::error", platform::LogLevel::error, "engine invariant failed",
                      {{"detail", std::string(detail)}});
  return {500, "InternalError", std::string(internal_error_message)};
}

ODataError internal_error_with_message(std::string message) { return {500, "InternalError", std::move(message)}; }

}  // namespace vorel::odata
