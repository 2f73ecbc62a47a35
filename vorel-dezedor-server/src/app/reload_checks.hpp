#pragma once
// What a reload must not do to a running application: take down a service that serves now, or
// pretend to move the listener.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::server {

struct App;

/// Returns why the rebuilt application may not replace the running one: a service that serves
/// now was not built in it (its build failure was logged already), "services.<name>: the
/// reloaded configuration does not build this service, which is serving now". Nothing when every
/// serving service is built anew or has left the configuration.
[[nodiscard]] std::optional<std::string> lost_serving_service(const App& running, const App& next);

/// Returns the warning a reload gives when the configuration's `listen` differs from the address
/// the process listens on; the listener stays until a restart.
[[nodiscard]] std::optional<std::string> listen_change_note(std::string_view serving, std::string_view reloaded);

}  // namespace vorel::server
