#pragma once
// Stand-ins for the SQL backends, which this build does not link: each gives its kind's fixed
// answers (schemas, row version, type profile, TLS, change capture), accepts every connection
// setting and opens nothing.
#include <span>

#include <vorel/backend/registration.hpp>
#include <vorel/backend/registry.hpp>

namespace vorel::server::testing {

/// Returns the registrations of the stand-in postgres, mariadb, sqlite and duckdb providers.
[[nodiscard]] std::span<const backend::BackendRegistration* const> fake_sql_registrations();

/// Puts the stand-ins of the kinds the server does not link on the process-wide registration list.
void register_fake_sql_backends();

/// Returns a registry of the memory provider and the stand-ins.
[[nodiscard]] const backend::BackendRegistry& test_backend_registry();

}  // namespace vorel::server::testing
