#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::catalog {

/// Returns the scalar type of a declared context value type ("Int32" or "Edm.Int32" are Int64;
/// "Decimal" takes any precision and scale), or nothing.
[[nodiscard]] std::optional<ir::ScalarType> context_value_type(std::string_view text);

struct ContextReferences {
  std::vector<std::string> context;  // names after "context."
  std::vector<std::string> user;     // names after "user."
};

/// Lists the context values and user fields an expression refers to, in order and with repeats;
/// quoted literals are skipped.
[[nodiscard]] ContextReferences collect_context_references(std::string_view text);

}  // namespace vorel::catalog
