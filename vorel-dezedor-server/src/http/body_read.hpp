#pragma once
// Reading the whole body of a write request under its size limit and deadline, while holding
// its bytes against the budget of bodies that wait for admission.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/message.hpp>

#include "http/async_budget.hpp"

namespace vorel::server {

enum class BodyReadStatus : std::uint8_t { ok, timed_out, too_large, busy, malformed };

struct BodyRead {
  BodyReadStatus status = BodyReadStatus::ok;
  std::string body;
  BudgetLease held;  // the body's bytes in the waiting budget; release once admitted
};

/// Reads the body whole; `declared` is the length the client announced, if any. `too_large` when
/// more than `max_bytes` arrive or the read fails; `malformed` when its chunked framing is broken;
/// `timed_out` when it does not arrive by `deadline`; `busy` when the waiting budget has no room
/// by then.
[[nodiscard]] boost::asio::awaitable<BodyRead> read_request_body(platform::http::RequestBody& body,
                                                                 std::optional<std::uint64_t> declared,
                                                                 std::uint64_t max_bytes,
                                                                 std::chrono::steady_clock::time_point deadline,
                                                                 AsyncBudget* waiting_budget);

}  // namespace vorel::server
