#pragma once
// The OData engine of a service behind the dispatcher's engine interface: requests are turned
// into the engine's own request, replies and streamed bodies back into the server's.
#include <memory>

#include "http/service_engine.hpp"

namespace vorel::odata {
class ODataEngine;
}  // namespace vorel::odata

namespace vorel::server {

/// Returns the dispatcher's engine for a built OData engine. The service root, batches,
/// OPTIONS and the vocabulary are not the engine's and still answer 501.
[[nodiscard]] std::shared_ptr<const ServiceEngine> make_odata_service_engine(
    std::shared_ptr<const odata::ODataEngine> engine);

}  // namespace vorel::server
