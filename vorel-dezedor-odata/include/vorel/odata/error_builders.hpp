#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// An error with this status, code and message and nothing else.
[[nodiscard]] ODataError error_with_message(std::uint16_t status, std::string_view code, std::string message);
/// 412 "PreconditionFailed", with the entity's current ETag as the "ETag" header when known.
[[nodiscard]] ODataError precondition_failed_with_etag(std::string message, std::optional<std::string> etag);
[[nodiscard]] ODataError precondition_failed(std::string_view message, std::optional<std::string> etag);
/// 400 "ValidationFailed" with these details; no details leave the error without an extra part.
[[nodiscard]] ODataError validation_failed_error(std::string message, std::vector<ODataErrorDetail> details);
/// Appends details after those the error holds; none leave it unchanged.
[[nodiscard]] ODataError append_error_details(ODataError error, std::vector<ODataErrorDetail> details);
/// Appends one (name, value) parameter to a detail.
[[nodiscard]] ODataErrorDetail with_param(ODataErrorDetail detail, std::string_view name, std::string value);

/// How a script, a handler or a declared database error classes its failure.
enum class ScriptErrorCategory : std::uint8_t { validation, forbidden, not_found, conflict, precondition_failed, internal };

/// A failure raised by a script, a registered handler or a declared database error.
struct ScriptErrorFacts {
  std::string code;  // empty: the category's code
  std::string message;
  std::optional<std::string> target;
  ScriptErrorCategory category = ScriptErrorCategory::internal;
};

/// The error of a categorised failure: the category's status, the failure's own code when it names one.
[[nodiscard]] ODataError map_script_failure(ScriptErrorFacts failure);

/// The JSON text of one value: numbers and booleans bare, everything else a JSON string.
[[nodiscard]] std::string value_json_text(const ir::Value& value);

/// A request-option error: a method the resource does not allow, a malformed request, or a
/// system query option the set refuses.
struct RequestOptionError {
  enum class Kind : std::uint8_t { method_not_allowed, invalid_request, option_refused };
  Kind kind = Kind::invalid_request;
  std::vector<std::uint8_t> methods;  // 0 GET, 1 POST, 2 PATCH, 3 PUT, 4 DELETE
  std::uint8_t option = 0;            // 0 $filter, 1 $orderby, 2 $count, 3 $skip, 4 $expand, 5 $search, 6 $select
  std::string message;
};

[[nodiscard]] ODataError option_error_to_odata(RequestOptionError error);
[[nodiscard]] ODataError not_implemented_error(std::string_view message);
/// 400 "InvalidQuery" targeted at "$apply".
[[nodiscard]] ODataError apply_invalid_query(std::string message);
/// 405 "MethodNotAllowed", with an "Allow" header when methods are given.
[[nodiscard]] ODataError method_not_allowed_error(const std::vector<std::uint8_t>& methods, std::string message);
/// "GET, POST, OPTIONS": the methods in the order given, then OPTIONS.
[[nodiscard]] std::string allow_header_value(const std::vector<std::uint8_t>& methods);

}  // namespace vorel::odata
