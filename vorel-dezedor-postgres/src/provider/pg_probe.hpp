#pragma once
// One plan run once against a PostgreSQL database outside any service, its answer read as text.
#include <string_view>

#include <vorel/backend/provider.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::postgres {

/// The type a catalog column is read as: integers as Int64, numeric as Decimal, the text types as
/// String, and so on; a type without a counterpart is read as String.
[[nodiscard]] catalog::EdmType pg_probe_type(const backend::IntrospectedColumn& column);

/// Runs `plan` on a connection of its own (closed when the probe ends), typing the tables it scans
/// ("schema.table", or a table of the database's schema) from the live catalog, and answers the
/// first row's first column: its text (empty for NULL), none without a row; a value of another
/// type fails the probe.
[[nodiscard]] backend::ProbeOutcome probe_pg(std::string_view url, std::string_view database,
                                             const config::DatabaseSection& section, const ir::Plan& plan);

}  // namespace vorel::postgres
