#pragma once
// Binding the request-context aliases of a binding condition to the values of one request.
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <vorel/metadata/error.hpp>
#include <vorel/metadata/model_operation.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Parameter aliases (names without "@") to raw `$filter` literal text, for the alias map of the
/// query parser.
using ContextAliases = std::map<std::string, std::string, std::less<>>;

/// Gives the request's value of a context entry, or nullptr when the request has none.
using ContextValueLookup = std::function<const platform::Json*(std::string_view name)>;

/// Converts each parameter's request value to the type of the property it is compared with and
/// returns its literal; a missing value is null. A value of another type is refused, so the
/// caller's text can only ever become one literal of the property's type.
[[nodiscard]] Result<ContextAliases> bind_context_parameters(std::span<const ContextParameter> parameters,
                                                             const ContextValueLookup& request_value);

}  // namespace vorel::metadata
