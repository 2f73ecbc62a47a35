#pragma once
// The start-up records that tell the operator what was loaded, logged once the application is built.
#include <vector>

#include "app/app.hpp"

namespace vorel::server {

/// For each service with a built state: a warning naming its databases that were not reached,
/// if any, then "service loaded" with the service's summary and seeded sets.
void log_service_loaded(const std::vector<ServiceEntry>& services, const std::vector<DatabaseEntry>& databases);

/// One warning naming the databases whose connection is not verified, when there are any.
void log_databases_unverified(const std::vector<DatabaseEntry>& databases);

}  // namespace vorel::server
