#pragma once
// The OData engine of a service behind the dispatcher's engine interface: requests are turned
// into the engine's own request, replies and streamed bodies back into the server's.
#include <memory>

#include "http/service_engine.hpp"

namespace vorel::metadata {
struct MetadataService;
}  // namespace vorel::metadata

namespace vorel::server {

/// Returns the dispatcher's engine for a published service: its stored documents answer the
/// service root and the vocabulary, its OData engine everything else. Batches and OPTIONS on
/// resources are not served yet and answer 501.
[[nodiscard]] std::shared_ptr<const ServiceEngine> make_odata_service_engine(
    std::shared_ptr<const metadata::MetadataService> service);

}  // namespace vorel::server
