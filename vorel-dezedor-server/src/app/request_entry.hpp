#pragma once
// The goal handlers of the two listeners: `Current` for the service listener and `OpsEntry` for
// the separate health listener.
#include <memory>

#include <vorel/platform/http/router.hpp>

#include "app/app_holder.hpp"

namespace vorel::server {

/// Builds the service router: every request runs on the application current when it arrives.
[[nodiscard]] std::shared_ptr<const platform::http::Router> build_service_router(std::shared_ptr<AppHolder> holder);

/// Builds the health listener's router: every request is answered from the health record of the
/// application current when it arrives, in full detail; its refusals (404, 405 and the HTTP
/// layer's own) carry a request id and an operation id like the service listener's.
[[nodiscard]] std::shared_ptr<const platform::http::Router> build_ops_router(std::shared_ptr<AppHolder> holder);

}  // namespace vorel::server
