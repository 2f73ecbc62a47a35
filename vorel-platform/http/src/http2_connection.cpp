#include "connection.hpp"
namespace vorel::platform::http {
asio::awaitable<void> serve_http2(Connection&) { co_return; }
}
