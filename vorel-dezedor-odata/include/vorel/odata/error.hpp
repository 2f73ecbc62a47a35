#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::odata {

/// One entry of the `details` array of an error reply.
struct ODataErrorDetail {
  std::string code;
  std::string message;
  std::vector<std::pair<std::string, std::string>> params;  // value: one JSON value, written as is
  std::optional<std::string> target;
  std::optional<std::string> suggested_value;  // one JSON value, written as is
  bool stop_on_error = false;

  friend bool operator==(const ODataErrorDetail&, const ODataErrorDetail&) = default;
};

/// The system query option whose text failed, and the byte span in that text.
struct QueryLocation {
  std::string option;  // "$filter"
  std::size_t start = 0;
  std::size_t end = 0;
};

inline constexpr std::uint8_t reason_unset = 255;

/// The parts of an error that most errors do without.
struct ODataErrorExtra {
  std::vector<ODataErrorDetail> details;
  std::vector<std::pair<std::string_view, std::string>> headers;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> detail_locations;
  std::optional<std::string> code_override;
  std::optional<std::string> target;
  std::optional<QueryLocation> location;
  // The system query option the failure concerns, where no span in its text is known ("$apply").
  std::optional<std::string> option;
  std::uint8_t reason = reason_unset;  // 0 expired, 1 invalidated, 2 caller_changed, 3 catalog_changed
};

/// The engine's one error: it leaves the engine only as the error reply.
struct ODataError {
  std::string_view code;  // "InvalidRequest", "NotFound", ...
  std::string message;
  std::unique_ptr<ODataErrorExtra> extra;
  std::uint16_t status = 500;

  ODataError() = default;
  ODataError(std::uint16_t status_code, std::string_view error_code, std::string text)
      : code(error_code), message(std::move(text)), status(status_code) {}
  ODataError(const ODataError& other);
  ODataError& operator=(const ODataError& other);
  ODataError(ODataError&&) noexcept = default;
  ODataError& operator=(ODataError&&) noexcept = default;

  /// Returns the extra part, creating it when absent.
  ODataErrorExtra& ensure_extra();
  /// Returns the target, or nothing.
  [[nodiscard]] std::optional<std::string_view> target() const noexcept;
  /// Returns the code the reply writes: the override when present, else `code`.
  [[nodiscard]] std::string_view written_code() const noexcept;
  /// Returns the value of the first header of that name (exact), or nothing.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const noexcept;

  /// Returns the error with its code override set.
  [[nodiscard]] ODataError with_code(std::string code) &&;
  /// Returns the error with its target set, replacing an earlier one.
  [[nodiscard]] ODataError with_target(std::string target) &&;
  /// Returns the error with one more response header.
  [[nodiscard]] ODataError with_header(std::string_view name, std::string value) &&;
  /// Returns the error with the query option and span its failure concerns.
  [[nodiscard]] ODataError with_location(QueryLocation location) &&;
  /// Returns the error with the system query option its failure concerns, without a span.
  [[nodiscard]] ODataError with_option(std::string option) &&;
};

template <class T>
using Result = std::expected<T, ODataError>;

/// Replaces the target when one is given and, position by position, each detail target given.
[[nodiscard]] ODataError retarget_error(ODataError error, std::optional<std::string> target,
                                        std::vector<std::optional<std::string>> detail_targets);

/// Builds a 400 "InvalidRequest" error.
[[nodiscard]] ODataError invalid_request(std::string message);
/// Builds a 400 "InvalidQuery" error.
[[nodiscard]] ODataError invalid_query(std::string message);
/// Builds a 404 "NotFound" error.
[[nodiscard]] ODataError not_found(std::string message);
/// Builds a 501 "NotImplemented" error.
[[nodiscard]] ODataError not_implemented(std::string message);
/// Builds the 503 "Timeout" of work stopped at the request's deadline or because nobody waits for it.
[[nodiscard]] ODataError request_timed_out();
/// Builds the 500 reply of an engine fault: the client sees a fixed sentence, the log the detail.
[[nodiscard]] ODataError internal_error(std::string_view detail);
/// Builds a 500 "InternalError" that shows its own message to the client.
[[nodiscard]] ODataError internal_error_with_message(std::string message);

/// The fixed message of a fault that the client is not told about.
inline constexpr std::string_view internal_error_message = "the request failed; the server log has the details";

}  // namespace vorel::odata
