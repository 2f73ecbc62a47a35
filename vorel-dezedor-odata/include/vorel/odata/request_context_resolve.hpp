#pragma once
#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/user_source.hpp>

namespace vorel::odata {

class ODataEngine;

/// Returns a copy of the request whose facts carry the typed context values, the declared
/// context types and the caller's user record; a batch hands in the record it resolved once.
[[nodiscard]] Result<EngineRequest> resolve_request_context(const ODataEngine& engine, const EngineRequest& request,
                                                            const UserSourceResult* handed_in = nullptr);

}  // namespace vorel::odata
