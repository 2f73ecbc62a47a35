#include "service_build/build_warnings.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/platform/log.hpp>

#include "text/debug_text.hpp"

namespace vorel::server::service_build {
namespace {

constexpr std::string_view target = "vorel_dezedor_server";

void warn(std::string_view message, std::string_view service, platform::LogField field) {
  platform::log_event(target, platform::LogLevel::warn, message,
                      {platform::LogField{"service", std::string(service)}, std::move(field)});
}

}  // namespace

std::string unguarded_write_warning(const UnguardedWrite& write) {
  return fmt::format(
      "{0}: a write decides over the stored record ({1}), and with no transactions another writer can change it before "
      "the write lands: set `{2}: {3}` once the handler checks expected values, or `{2}: {4}` to say the last write is "
      "meant to win",
      write.set, fmt::join(write.reasons, ", "), "concurrency", "guarded", "lastWriteWins");
}

std::string skipped_condition_text(const metadata::ClientDiagnostic& skipped) {
  return fmt::format("Skipped {{ data_source: {}, field: {}, attribute: {}, reason: {} }}", debug_quoted(skipped.data_source),
                     skipped.field ? fmt::format("Some({})", debug_quoted(*skipped.field)) : std::string("None"),
                     debug_quoted(skipped.attribute), debug_quoted(skipped.message));
}

void log_build_warnings(std::string_view service, const BuildWarnings& warnings) {
  if (!platform::log_enabled(target, platform::LogLevel::warn)) return;
  for (const UnguardedWrite& write : warnings.unguarded_writes) {
    warn("a read-first write is not guarded", service, {"warning", unguarded_write_warning(write)});
  }
  for (const std::string& text : warnings.cross_database) {
    warn("a navigation across databases relates text keys by code point", service, {"warning", text});
  }
  for (const metadata::ModelDiagnostic& diagnostic : warnings.diagnostics) {
    const std::string field = diagnostic.field ? fmt::format("Some({})", debug_quoted(*diagnostic.field)) : "None";
    platform::log_event(target, platform::LogLevel::warn, "metadata diagnostic",
                        {platform::LogField{"service", std::string(service)},
                         platform::LogField{"data_source", diagnostic.data_source},
                         platform::LogField{"field", platform::DebugText{field}},
                         platform::LogField{"kind", platform::DebugText{std::string(
                                                         metadata::model_diagnostic_kind_name(diagnostic.kind))}},
                         platform::LogField{"detail", diagnostic.message}});
  }
  for (const std::string& text : warnings.unchecked_context) {
    warn("unchecked request context used for security", service, {"warning", text});
  }
  for (const std::string& skipped : warnings.skipped_conditions) {
    warn("an Kelvo condition is not enforced over OData", service, {"skipped", platform::DebugText{skipped}});
  }
  if (warnings.security_default_open && !warnings.open_entry_points.empty()) {
    const std::vector<std::string> lines(warnings.open_entry_points.begin(), warnings.open_entry_points.end());
    warn("security.default is open: these entry points have no access rule and are open to anyone", service,
         {"opened", platform::DebugText{debug_text_list(lines)}});
  }
}

}  // namespace vorel::server::service_build
