#pragma once
// A streamed read: the engine sends the response head once and then its pages from a pool
// thread; the connection pulls the pages as the client takes them.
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

/// Starts the read on the request pool and waits for its head. With a head, applies it and
/// installs the page stream as the response body and returns true; when the read ends without a
/// head, answers 500 and returns false. The permit is held until the read ends.
[[nodiscard]] boost::asio::awaitable<bool> start_streamed_read(platform::http::Response& response,
                                                               std::shared_ptr<const BuiltService> loaded,
                                                               odata::EngineRequest request, BudgetLease permit,
                                                               const platform::TaskLocals& locals);

}  // namespace vorel::server
