#pragma once
// One plan run once against a SQLite database outside any service, its answer read as text.
#include <memory>

#include <vorel/backend/provider.hpp>
#include <vorel/sqlite/instance.hpp>

namespace vorel::sqlite {

/// Runs `plan` on one connection of `instance`, typing the tables it scans from the database's
/// catalog (by their storage classes), and answers the first row's first column: its text, none
/// for NULL or no row; a value of any other kind fails the probe.
[[nodiscard]] backend::ProbeOutcome probe_sqlite(const std::shared_ptr<SqliteInstance>& instance, std::string_view database,
                                                 const ir::Plan& plan);

}  // namespace vorel::sqlite
