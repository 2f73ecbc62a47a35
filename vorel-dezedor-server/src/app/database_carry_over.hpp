#pragma once
// A rebuilt application's database records take over the databases the running application has
// open when nothing that matters changed, so a reload keeps connections, caches and in-memory rows.
#include <expected>
#include <string>

#include "app/app.hpp"

namespace vorel::server {

enum class Adoption : std::uint8_t { adopted, not_adopted };

/// Lets `next` take over the database `running` has open: same name, settings apart from
/// `changes`, configuration directory, schema, strict TLS and connection. With other tables the
/// open database is rebound; one that cannot be and would lose its rows refuses the reload.
[[nodiscard]] std::expected<Adoption, std::string> adopt_running_database(DatabaseEntry& next,
                                                                          const DatabaseEntry& running);

/// Returns whether two resolved connections reach the same database the same way.
[[nodiscard]] bool connection_settings_equal(const config::ResolvedConnection& resolved, const config::ResolvedConnection& stored);

}  // namespace vorel::server
