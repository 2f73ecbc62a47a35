// The builders every refusal of the engine is made with.
#include <vorel/odata/error_builders.hpp>

#include <cmath>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>

namespace vorel::odata {

namespace {

void push_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// The shortest text that reads back as the same double, without an exponent.
std::string plain_double(double value) {
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  std::string shortest = fmt::format("{}", value);
  const auto exponent_at = shortest.find_first_of("eE");
  if (exponent_at == std::string::npos) return shortest;
  // Move the decimal point by the exponent.
  const bool negative = shortest.front() == '-';
  std::string mantissa = shortest.substr(negative ? 1 : 0, exponent_at - (negative ? 1 : 0));
  int exponent = std::stoi(shortest.substr(exponent_at + 1));
  const auto point = mantissa.find('.');
  std::string digits = mantissa;
  int integer_digits = int(mantissa.size());
  if (point != std::string::npos) {
    digits = mantissa.substr(0, point) + mantissa.substr(point + 1);
    integer_digits = int(point);
  }
  integer_digits += exponent;
  std::string out;
  if (integer_digits <= 0) {
    out = "0." + std::string(std::size_t(-integer_digits), '0') + digits;
  } else if (integer_digits >= int(digits.size())) {
    out = digits + std::string(std::size_t(integer_digits - int(digits.size())), '0');
  } else {
    out = digits.substr(0, std::size_t(integer_digits)) + "." + digits.substr(std::size_t(integer_digits));
  }
  return negative ? "-" + out : out;
}

}  // namespace

ODataError error_with_message(std::uint16_t status, std::string_view code, std::string message) {
  return ODataError(status, code, std::move(message));
}

ODataError precondition_failed_with_etag(std::string message, std::optional<std::string> etag) {
  ODataError error(412, "PreconditionFailed", std::move(message));
  if (etag) error = std::move(error).with_header("ETag", std::move(*etag));
  return error;
}

ODataError precondition_failed(std::string_view message, std::optional<std::string> etag) {
  return precondition_failed_with_etag(std::string(message), std::move(etag));
}

ODataError validation_failed_error(std::string message, std::vector<ODataErrorDetail> details) {
  return append_error_details(ODataError(400, "ValidationFailed", std::move(message)), std::move(details));
}

ODataError append_error_details(ODataError error, std::vector<ODataErrorDetail> details) {
  if (details.empty()) return error;
  auto& extra = error.ensure_extra();
  for (auto& detail : details) extra.details.push_back(std::move(detail));
  return error;
}

ODataErrorDetail with_param(ODataErrorDetail detail, std::string_view name, std::string value) {
  detail.params.emplace_back(std::string(name), std::move(value));
  return detail;
}

ODataError map_script_failure(ScriptErrorFacts failure) {
  ODataError error;
  switch (failure.category) {
    case ScriptErrorCategory::validation: error = validation_failed_error(std::move(failure.message), {}); break;
    case ScriptErrorCategory::forbidden: error = error_with_message(403, "Forbidden", std::move(failure.message)); break;
    case ScriptErrorCategory::not_found: error = error_with_message(404, "NotFound", std::move(failure.message)); break;
    case ScriptErrorCategory::conflict: error = error_with_message(409, "Conflict", std::move(failure.message)); break;
    case ScriptErrorCategory::precondition_failed:
      error = precondition_failed_with_etag(std::move(failure.message), std::nullopt);
      break;
    case ScriptErrorCategory::internal:
      error = error_with_message(500, "InternalError", std::move(failure.message));
      break;
  }
  if (failure.target) error = std::move(error).with_target(std::move(*failure.target));
  if (!failure.code.empty()) error = std::move(error).with_code(std::move(failure.code));
  return error;
}

std::string value_json_text(const ir::Value& value) {
  std::string out;
  switch (value.kind()) {
    case ir::ValueKind::null: return "null";
    case ir::ValueKind::boolean: return *value.get_if<bool>() ? "true" : "false";
    case ir::ValueKind::int64: return fmt::format("{}", *value.get_if<std::int64_t>());
    case ir::ValueKind::decimal: return *value.plain_text();
    case ir::ValueKind::double_: {
      const double number = *value.get_if<double>();
      if (std::isfinite(number)) return plain_double(number);
      push_json_string(out, value.text());
      return out;
    }
    case ir::ValueKind::string: push_json_string(out, value.get_if<ir::StringValue>()->text.view()); return out;
    default: push_json_string(out, value.text()); return out;
  }
}

ODataError not_implemented_error(std::string_view message) { return not_implemented(std::string(message)); }

ODataError apply_invalid_query(std::string message) {
  return invalid_query(std::move(message)).with_target("$apply").with_option("$apply");
}

std::string allow_header_value(const std::vector<std::uint8_t>& methods) {
  static constexpr std::string_view names[] = {"GET", "POST", "PATCH", "PUT", "DELETE"};
  std::string out;
  for (std::uint8_t method : methods) {
    if (method < std::size(names)) out += fmt::format("{}, ", names[method]);
  }
  out += "OPTIONS";
  return out;
}

ODataError method_not_allowed_error(const std::vector<std::uint8_t>& methods, std::string message) {
  ODataError error(405, "MethodNotAllowed", std::move(message));
  if (!methods.empty()) error = std::move(error).with_header("Allow", allow_header_value(methods));
  return error;
}

ODataError option_error_to_odata(RequestOptionError error) {
  static constexpr std::string_view options[] = {"$filter", "$orderby", "$count", "$skip", "$expand", "$search", "$select"};
  switch (error.kind) {
    case RequestOptionError::Kind::method_not_allowed:
      return method_not_allowed_error(error.methods, std::move(error.message));
    case RequestOptionError::Kind::invalid_request: return invalid_request(std::move(error.message));
    case RequestOptionError::Kind::option_refused: {
      ODataError mapped = invalid_query(std::move(error.message));
      if (error.option < std::size(options)) mapped = std::move(mapped).with_target(std::string(options[error.option]));
      return mapped;
    }
  }
  return invalid_request(std::move(error.message));
}

}  // namespace vorel::odata
