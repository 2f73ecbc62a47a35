#pragma once
// The provider of `memory` databases, registered by this module as "vorel-dezedor-backend".
#include <memory>

namespace vorel::backend {

class BackendProvider;
struct BackendRegistration;

/// Returns the memory provider; every call gives the same stateless object.
[[nodiscard]] std::shared_ptr<const BackendProvider> memory_provider();

/// Returns this module's registration record, for the executable's list of linked backends.
[[nodiscard]] BackendRegistration& memory_backend_registration();

}  // namespace vorel::backend
