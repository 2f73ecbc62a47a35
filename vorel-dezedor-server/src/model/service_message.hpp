#pragma once
// How a message about one service's settings is prefixed with the service's name.
#include <string>
#include <string_view>

namespace vorel::server::model {

/// Returns "services.<name>.<rest>" for a text starting "service.<rest>", else "services.<name>: <text>".
[[nodiscard]] std::string qualify_service_message(std::string_view service, std::string_view text);

}  // namespace vorel::server::model
