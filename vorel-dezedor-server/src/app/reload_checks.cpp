#include "app/reload_checks.hpp"

#include <fmt/format.h>

#include "app/app.hpp"

namespace vorel::server {
namespace {

// True when the service's slot holds an engine built from its definitions, not the stand-in that
// answers for a service that could not be built.
bool built_from_definitions(const ServiceEntry& service) {
  if (!service.built) return false;
  const auto current = service.built->current();
  return current != nullptr && current->summary.has_value();
}

}  // namespace

std::optional<std::string> lost_serving_service(const App& running, const App& next) {
  for (const ServiceEntry& serving : running.services) {
    if (!built_from_definitions(serving)) continue;
    for (const ServiceEntry& rebuilt : next.services) {
      if (rebuilt.name != serving.name) continue;
      if (!built_from_definitions(rebuilt)) {
        return fmt::format("services.{}: the reloaded configuration does not build this service, which is serving now",
                           serving.name);
      }
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> listen_change_note(std::string_view serving, std::string_view reloaded) {
  if (serving == reloaded) return std::nullopt;
  return fmt::format("reload: `listen` changed from {} to {}; the server keeps listening on {} until it is restarted",
                     serving, reloaded, serving);
}

}  // namespace vorel::server
