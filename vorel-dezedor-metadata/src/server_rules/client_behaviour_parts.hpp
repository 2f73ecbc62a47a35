#pragma once
// The validator half of the client-behaviour step.
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/kelvo_condition.hpp>

namespace vorel::metadata {

/// Appends one diagnostic.
void push_client_diagnostic(std::vector<ClientDiagnostic>& diagnostics, std::string_view data_source,
                            std::optional<std::string_view> field, std::string attribute, std::string message);

/// Reads the field's `validators` into validators, rules and diagnostics.
void publish_field_validators(const CriteriaScope& scope, std::string_view field, const platform::Json& field_object,
                              ClientBehaviour& out);

/// Returns the lower bound or upper bound of a range validator.
[[nodiscard]] std::optional<ir::Value> read_range_bound(const platform::Json& validator, std::string_view name);
/// Returns a length bound: a whole number below 2^32.
[[nodiscard]] std::optional<std::uint32_t> read_length_bound(const platform::Json& validator, std::string_view name);

}  // namespace vorel::metadata
