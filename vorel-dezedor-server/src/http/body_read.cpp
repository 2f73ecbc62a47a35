#include "http/body_read.hpp"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorel::server {
namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

asio::awaitable<BodyRead> read_request_body(platform::http::RequestBody& body, std::optional<std::uint64_t> declared,
                                            std::uint64_t max_bytes,
                                            std::chrono::steady_clock::time_point deadline,
                                            AsyncBudget* waiting_budget) {
  BodyRead result;
  if (declared && *declared > max_bytes) {
    result.status = BodyReadStatus::too_large;
    co_return result;
  }
  // A declared length is held at once; otherwise each piece is held as it arrives. Holding before
  // reading on means a full budget stops this connection's reads, not the memory.
  if (waiting_budget != nullptr && declared && *declared > 0) {
    result.held = co_await waiting_budget->take(*declared, deadline);
    if (!result.held) {
      result.status = BodyReadStatus::busy;
      co_return result;
    }
  }
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(deadline);
  for (;;) {
    auto next = co_await (body.read_chunk() || timer.async_wait(asio::use_awaitable));
    if (next.index() == 1) {
      result.status = BodyReadStatus::timed_out;
      co_return result;
    }
    auto& piece = std::get<0>(next);
    if (!piece) {
      // A body the client framed wrongly is its fault; one the connection lost is answered as an
      // oversized one.
      result.status = piece.error().code == platform::http::BodyErrorCode::malformed ? BodyReadStatus::malformed
                                                                                      : BodyReadStatus::too_large;
      co_return result;
    }
    if (!*piece) break;
    const std::string& bytes = **piece;
    if (result.body.size() + bytes.size() > max_bytes) {
      result.status = BodyReadStatus::too_large;
      co_return result;
    }
    result.body += bytes;
    if (waiting_budget != nullptr && result.body.size() > result.held.units()) {
      BudgetLease more = co_await waiting_budget->take(result.body.size() - result.held.units(), deadline);
      if (!more) {
        result.status = BodyReadStatus::busy;
        co_return result;
      }
      result.held.merge(std::move(more));
    }
  }
  co_return result;
}

}  // namespace vorel::server
