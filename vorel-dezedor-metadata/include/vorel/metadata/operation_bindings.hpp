#pragma once
// The named operation bindings of a definition, read into model operation records.
#include <span>
#include <string>
#include <vector>

#include <vorel/metadata/binding_criteria.hpp>
#include <vorel/metadata/model_operation.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// The 19 keys that change a binding's statement, in the order `statement_keys` lists them.
[[nodiscard]] std::span<const std::string_view> statement_changing_keys() noexcept;

/// Returns one record per distinct (operationId, kind) of the definition's `operationBindings`,
/// in binding order, followed by the definition's declared operations. Never fails: what cannot
/// be used is left out or marked as not served by the engine.
[[nodiscard]] std::vector<ModelOperation> read_operation_bindings(const platform::Json& definition,
                                                                  std::span<const BindingProperty> properties,
                                                                  const CriteriaContext& context);

/// Appends every `fieldName` of a criteria value that reaches through a relation (holds "." and
/// does not begin with "$"), depth first.
void binding_relation_paths(const platform::Json& criteria, std::vector<std::string>& paths);

}  // namespace vorel::metadata
