#include "main/startup_records.hpp"

#include <fmt/format.h>
#include <vorel/platform/log.hpp>

#include "text/debug_text.hpp"
#include "serving/seeded_sets.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

std::vector<std::string> databases_down(const ServiceEntry& service, const std::vector<DatabaseEntry>& databases) {
  std::vector<std::string> down;
  for (const std::size_t position : service.databases) {
    if (position < databases.size() && !databases[position].reached) down.push_back(databases[position].name);
  }
  return down;
}

}  // namespace

void log_service_loaded(const std::vector<ServiceEntry>& services, const std::vector<DatabaseEntry>& databases) {
  for (const ServiceEntry& service : services) {
    const std::shared_ptr<const BuiltService> built = service.loaded();
    if (!built || !built->summary) continue;
    const ServiceSummary& summary = *built->summary;
    if (const auto down = databases_down(service, databases); !down.empty()) {
      platform::log_event(log_target, platform::LogLevel::warn,
                          "the service's sets on these databases answer 503 until they are reached",
                          {{"service", service.name},
                           {"service_root", service.root},
                           {"databases_down", platform::DebugText{debug_text_list(down)}}});
    }
    platform::log_event(
        log_target, platform::LogLevel::info, "service loaded",
        {{"service", service.name},
         {"service_root", service.root},
         {"definition_files", summary.definition_files},
         {"entity_sets", platform::DebugText{debug_text_list(summary.entity_sets)}},
         {"server_rules", summary.server_rules},
         {"rules_not_enforced", summary.rules_not_enforced},
         {"metadata_diagnostics", summary.metadata_diagnostics},
         {"seeded", platform::DebugText{seeded_debug_text(service_seeded_sets(service.database_sets))}},
         {"locales", platform::DebugText{debug_text_list(summary.locales)}}});
  }
}

void log_databases_unverified(const std::vector<DatabaseEntry>& databases) {
  std::vector<std::string> unverified;
  for (const DatabaseEntry& database : databases) {
    if (database.state && connection_unverified(*database.state)) unverified.push_back(database.name);
  }
  if (unverified.empty()) return;
  platform::log_event(log_target, platform::LogLevel::warn,
                      fmt::format("{} database connection(s) are not verified (plaintext or TLS without certificate "
                                  "checks); set `tls: verify-full` for production",
                                  unverified.size()),
                      {{"unverified", static_cast<std::uint64_t>(unverified.size())},
                       {"databases", platform::DebugText{debug_text_list(unverified)}}});
}

}  // namespace vorel::server
