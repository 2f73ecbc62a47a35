#pragma once
// Opening the application's databases at start and binding each service to the ones it uses.
#include <expected>
#include <string>

#include "app/app.hpp"

namespace vorel::server {

/// Opens every database that is not open yet (a reload may have taken one over), records what
/// its set-up seeded, and lets the seed rows go once the database holds them. A required
/// database that cannot be opened stops the start; any other stays unreached.
[[nodiscard]] std::expected<void, std::string> open_databases(App& app);

/// Binds every service to the databases it uses that are open, so that its plans are cut by what
/// those backends run and its fragments run on them.
[[nodiscard]] std::expected<void, std::string> bind_services(App& app);

}  // namespace vorel::server
