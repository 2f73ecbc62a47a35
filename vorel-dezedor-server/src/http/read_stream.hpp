#pragma once
// A streamed read: the engine sends the response head once and then its pages from a pool
// thread; the connection pulls the pages as the client takes them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/message.hpp>
#include <vorel/platform/request_context.hpp>

#include "http/async_budget.hpp"
#include "http/service_engine.hpp"
#include "http/serving.hpp"

namespace vorel::observe {
struct ServerMetrics;
}

namespace vorel::server {

/// What a streamed read needs beside its request: how long one page may wait for a client that
/// takes no bytes, and where a cut is counted.
struct StreamSettings {
  std::chrono::nanoseconds send_timeout{std::chrono::seconds(30)};
  std::string service_name;
  std::shared_ptr<const observe::ServerMetrics> metrics;  // none while telemetry is off
};

/// The text the client's broken body carries when the read gave up on it.
inline constexpr std::string_view stream_cut_text =
    "the response was cut: the client accepted no bytes for the statement timeout";

/// Starts the read on the request pool and waits for its head. With a head, applies it and
/// installs the page stream as the response body and returns true; when the read ends without a
/// head, answers 500 and returns false. The permit is held until the read ends. Each page waits
/// at most `settings.send_timeout` for room; past it the response is cut and counted.
[[nodiscard]] boost::asio::awaitable<bool> start_streamed_read(platform::http::Response& response,
                                                               std::shared_ptr<const BuiltService> loaded,
                                                               odata::EngineRequest request, BudgetLease permit,
                                                               const platform::TaskLocals& locals,
                                                               StreamSettings settings);

}  // namespace vorel::server
