#include "engine/request_target.hpp"

namespace vorel::odata {

RequestTarget split_request_target(std::string_view target) noexcept {
  target = target.substr(0, target.find('#'));
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {.path = target, .query = {}};
  return {.path = target.substr(0, question), .query = target.substr(question + 1)};
}

}  // namespace vorel::odata
