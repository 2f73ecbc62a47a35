#pragma once
// The last step of a service request: the target kind decides which engine call answers it, and
// that call runs on the request pool.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/message.hpp>
#include <vorel/platform/request_context.hpp>

#include "http/async_budget.hpp"
#include "http/service_engine.hpp"
#include "http/serving.hpp"

namespace vorel::server {

/// A service request that passed every check and holds an in-flight permit.
struct AdmittedRequest {
  std::shared_ptr<const BuiltService> loaded;
  std::size_t service_index = 0;  // in `Serving::services`
  odata::EngineRequest engine_request;
  std::string normalized_rest;
  std::string method;  // as sent
  bool is_options = false;
  bool anonymous = true;
  std::optional<std::string> content_type;  // first value, as sent
  BudgetLease permit;
};

/// Answers the admitted request; returns true when the response body is a stream.
[[nodiscard]] boost::asio::awaitable<bool> dispatch_target(const Serving& serving, platform::http::Response& response,
                                                           AdmittedRequest admitted,
                                                           const platform::TaskLocals& locals);

/// Returns 204 with `Allow` naming `methods` then "OPTIONS", and `OData-Version` 4.01.
[[nodiscard]] odata::EngineResponse options_reply(std::string_view methods);

/// Returns the 500 reply for a request task that failed or was cancelled, logging a failure.
[[nodiscard]] odata::EngineResponse task_failure_reply(bool failed, std::string_view error);

}  // namespace vorel::server
