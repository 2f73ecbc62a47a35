#include "engine/value_literal.hpp"

#include <vorel/odata_query/print.hpp>

namespace vorel::odata {

std::expected<std::string, std::string> print_typed_literal(const ir::Value& value) {
  std::string literal;
  auto printed = odata_query::print_literal(value, literal);
  if (printed) return literal;
  if (const auto* decimal = value.get_if<ir::Decimal>()) {
    if (auto widened = ir::coerce_decimal(*decimal, ir::ScalarType::decimal(std::nullopt, 1))) {
      std::string retry;
      if (odata_query::print_literal(ir::Value::decimal(*widened), retry)) return retry;
    }
  }
  return std::unexpected(std::move(printed.error()));
}

}  // namespace vorel::odata
