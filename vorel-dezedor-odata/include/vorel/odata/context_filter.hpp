#pragma once
#include <string>
#include <string_view>

#include <vorel/odata/error.hpp>
#include <vorel/odata/request_facts.hpp>

namespace vorel::odata {

/// Returns a configured filter with each `context.name` and `user.name` reference replaced by the
/// typed literal of the request's value (null when the request has none), so that no value is
/// ever pasted into the filter as text. A value without a literal form refuses the request.
[[nodiscard]] Result<std::string> bind_context_references(std::string_view filter, const RequestFacts& facts);

}  // namespace vorel::odata
