#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Readers of the quoted bodies of geo and enumeration literals; offsets count from the body's first byte.
namespace vorel::odata_query {

struct BodyError {
  std::size_t offset = 0;
  std::string message;
};

/// Checks "SRID=n;" and one geo text that ends the body.
[[nodiscard]] std::expected<void, BodyError> check_geo_literal(std::string_view body);

struct EnumBody {
  std::vector<std::string_view> members;  // names, in written order
  std::int64_t value = 0;                 // the OR of the numbers
  bool mixed = false;
};
/// Reads a comma-separated list of member names or integers.
[[nodiscard]] std::expected<EnumBody, BodyError> read_enum_body(std::string_view body);

}  // namespace vorel::odata_query
