#pragma once
// The warnings a service build logs about its finished model. They never refuse the service.
#include <span>
#include <string>
#include <string_view>

#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/model_diagnostic.hpp>

#include "service_build/service_analyses.hpp"

namespace vorel::server::service_build {

struct BuildWarnings {
  std::span<const UnguardedWrite> unguarded_writes;
  std::span<const std::string> cross_database;
  std::span<const metadata::ModelDiagnostic> diagnostics;
  std::span<const std::string> unchecked_context;   // the access explanations of the model
  std::span<const std::string> skipped_conditions;  // the debug form of each condition kept but not enforced
  bool security_default_open = false;
  std::span<const std::string> open_entry_points;  // `open_entry_point_lines`
};

/// Returns the warning text of one unguarded read-first write.
[[nodiscard]] std::string unguarded_write_warning(const UnguardedWrite& write);

/// Returns the debug form of a condition the model keeps but does not enforce over OData:
/// Skipped { data_source: "…", field: Some("…"), attribute: "…", reason: "…" }.
[[nodiscard]] std::string skipped_condition_text(const metadata::ClientDiagnostic& skipped);

/// Logs the warnings at level warn, in the build's order: unguarded read-first writes,
/// cross-database text navigations, metadata diagnostics, unchecked request context,
/// unenforced conditions, entry points opened by `security.default`.
void log_build_warnings(std::string_view service, const BuildWarnings& warnings);

}  // namespace vorel::server::service_build
