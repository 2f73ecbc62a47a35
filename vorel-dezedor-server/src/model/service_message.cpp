#include "model/service_message.hpp"

#include <fmt/format.h>

namespace vorel::server::model {

std::string qualify_service_message(std::string_view service, std::string_view text) {
  constexpr std::string_view prefix = "service.";
  if (text.starts_with(prefix)) return fmt::format("services.{}.{}", service, text.substr(prefix.size()));
  return fmt::format("services.{}: {}", service, text);
}

}  // namespace vorel::server::model
