#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vorel::backend {

enum class ErrorCode : std::uint8_t {
  database_setting,  // the database's own section does not fit; the caller names the database
  service_setting,   // a setting of the services that use the database does not fit; `setting` names it
};

/// A refusal with its message; where it concerns a service's setting, the setting travels apart
/// from the message so that the caller can name each service it concerns.
struct Error {
  ErrorCode code{};
  std::string message;
  std::string setting;  // service_setting: the key below a service's section ("datasources")
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace vorel::backend
