#pragma once
#include <expected>
#include <string>

#include <vorel/ir/value.hpp>

namespace vorel::odata {

/// Prints a value as the OData literal of its type, or gives the printer's reason; a whole
/// decimal is written with one fractional zero so that it still reads back as a decimal.
[[nodiscard]] std::expected<std::string, std::string> print_typed_literal(const ir::Value& value);

}  // namespace vorel::odata
