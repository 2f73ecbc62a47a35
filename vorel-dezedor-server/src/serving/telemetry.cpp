#include "serving/telemetry.hpp"

namespace vorel::server {

std::shared_ptr<OpsState> process_readiness() {
  static const std::shared_ptr<OpsState> readiness = std::make_shared<OpsState>();
  return readiness;
}

}  // namespace vorel::server
