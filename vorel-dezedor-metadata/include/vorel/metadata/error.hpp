#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vorel::metadata {

enum class ErrorCode : std::uint8_t {
  invalid_declaration,  // a definition member that cannot be used as written
  invalid_value,        // a definition value that does not convert to its property's type
  unwritable_document,  // a published document would hold text its format cannot carry
};

/// A refusal with its complete message; the model build turns it into a diagnostic or drops it.
struct Error {
  ErrorCode code{};
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace vorel::metadata
