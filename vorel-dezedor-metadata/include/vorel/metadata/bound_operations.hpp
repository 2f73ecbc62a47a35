#pragma once
// The CSDL declarations of the operations an entity set publishes (key change, file operations,
// named operation bindings, and the own vocabulary's Validate and DeletePreview), with the
// complex types of their supplied record shapes.
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/catalog/set_operations.hpp>
#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

/// Declares an operation bound to `binding_type` (a collection of it unless the operation is
/// bound to one entity); supplied record shapes are typed by the complex types that
/// `declare_operation_shapes` names after `set_name`.
[[nodiscard]] CsdlOperation bound_operation_declaration(const catalog::SetOperation& operation,
                                                        std::string_view binding_type,
                                                        std::vector<CsdlAnnotation> annotations,
                                                        std::string_view namespace_name, std::string_view set_name);

/// Adds the complex types of the record shapes of an operation's parameters and result.
void declare_operation_shapes(CsdlDocument& document, const catalog::SetOperation& operation,
                              std::string_view set_name);

/// Adds the complex type of a record shape (seen through lists), nested records first.
void declare_structured_type(CsdlDocument& document, const catalog::OperationType& shape, const std::string& name);

}  // namespace vorel::metadata
