#pragma once
// What the request path reads of the running application; the application adds what it runs
// beside requests.
#include <vector>

#include "http/http_settings.hpp"
#include "serving/databases.hpp"
#include "serving/services.hpp"
#include "serving/telemetry.hpp"

namespace vorel::server {

struct Serving {
  std::vector<ServiceEntry> services;    // in name order
  std::vector<DatabaseEntry> databases;  // in name order
  HttpSettings http;
  Telemetry telemetry;
};

}  // namespace vorel::server
