#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vorel::catalog {

enum class ErrorCode : std::uint8_t {
  invalid_declaration,  // a codec, model or operation declaration that cannot be used
  invalid_value,        // a value that does not convert or does not fit its property
  unformattable_value,  // a stored value that a codec cannot write
};

/// A refusal with its complete message text; the caller decides the reply.
struct Error {
  ErrorCode code{};
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace vorel::catalog
