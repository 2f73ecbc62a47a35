#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <vorel/catalog/error.hpp>
#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::catalog {

/// Where an operation value is wrong ("order.lines[3].quantity") and why.
struct OperationValueError {
  std::string path;
  std::string message;
  /// Returns "{path}: {message}".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const OperationValueError&, const OperationValueError&) = default;
};

/// Decodes a JSON value under a declared operation type; `depth` is 0 for the top value.
[[nodiscard]] std::expected<ir::Value, OperationValueError> decode_operation_params(const OperationType& type,
                                                                                    const platform::Json& json,
                                                                                    const std::string& path,
                                                                                    std::size_t depth = 0);
/// Decodes one member of an entity body under its property; a list-valued property takes strings.
[[nodiscard]] Result<ir::Value> decode_property_member(const CatalogProperty& property, const platform::Json& json);
/// Returns the Edm type that values of an operation primitive are read as.
[[nodiscard]] Result<EdmType> operation_primitive_edm_type(const ir::ScalarType& scalar);
/// Returns the published type name: "Edm.Int64", "Sales.Orders_approve_Result", "Collection(...)".
[[nodiscard]] Result<std::string> operation_type_edm_name(const OperationType& type, std::string_view namespace_name,
                                                          std::string_view owner, std::string_view operation);

}  // namespace vorel::catalog
