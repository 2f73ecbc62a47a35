#pragma once
#include <cstddef>
#include <cstdint>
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

/// One reference of an expression to a context value or a user field, with its byte span.
struct ContextReference {
  enum class Kind : std::uint8_t { context, user };
  Kind kind = Kind::context;
  std::string name;        // after "context." or "user."
  std::size_t start = 0;   // of "context." or "user."
  std::size_t end = 0;
};

/// Finds the references of an expression in text order; quoted literals are skipped.
[[nodiscard]] std::vector<ContextReference> find_context_references(std::string_view text);

/// Lists the context values and user fields an expression refers to, in order and with repeats;
/// quoted literals are skipped.
[[nodiscard]] ContextReferences collect_context_references(std::string_view text);

}  // namespace vorel::catalog
