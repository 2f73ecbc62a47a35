#pragma once
// The provider of `postgres` databases, registered by this module as "vorel-dezedor-postgres".
#include <memory>
#include <string>
#include <string_view>

namespace vorel::backend {
class BackendProvider;
struct BackendRegistration;
}  // namespace vorel::backend

namespace vorel::postgres {

/// Returns the PostgreSQL provider; every call gives the same stateless object.
[[nodiscard]] std::shared_ptr<const backend::BackendProvider> postgres_provider();

/// Returns this module's registration record, for the executable's list of linked backends.
[[nodiscard]] backend::BackendRegistration& postgres_backend_registration();

/// The host of a connection URL as a log field: the authority after "://" up to the first "/",
/// "?" or "#", without the user part, cut at the port's ":" and with an IPv6 address's brackets
/// removed.
[[nodiscard]] std::string url_host(std::string_view url);

}  // namespace vorel::postgres
