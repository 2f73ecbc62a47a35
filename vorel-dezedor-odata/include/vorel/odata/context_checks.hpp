#pragma once
#include <optional>
#include <string>

#include <vorel/catalog/fwd.hpp>
#include <vorel/odata/request_context.hpp>

namespace vorel::odata {

/// Checks a service's context declarations and user source against its catalog once, at build;
/// returns the first fault as one sentence, or nothing.
[[nodiscard]] std::optional<std::string> check_context_definitions(const catalog::ServiceCatalog& catalog,
                                                                   const ContextSettings& context);

}  // namespace vorel::odata
