#pragma once
// The answer to OPTIONS on a resource path: the methods the resource accepts.
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_request.hpp>

namespace vorel::server {

/// Resolves the request's path (fragment and query ignored) against the engine's catalog and
/// answers 204 with `Allow` (the methods, then "OPTIONS") and `OData-Version`; a path ending in
/// "/$query" allows POST without being resolved. An unresolvable path gets the resolver's error
/// reply, a path whose entity set the catalog lacks 404 "NotFound".
[[nodiscard]] odata::EngineResponse resource_probe(const odata::ODataEngine& engine, const odata::EngineRequest& request);

}  // namespace vorel::server
