#pragma once
#include <expected>

#include <vorel/ir/value.hpp>

#include "text_tokens.hpp"

namespace vorel::ir::text {

/// Returns the value of a quoted text, prefixed literal or word token.
[[nodiscard]] std::expected<Value, TextError> parse_literal(const Token& token);

}  // namespace vorel::ir::text
