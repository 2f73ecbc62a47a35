#pragma once
// The request pipeline every request of the service listener runs through, before and after the
// dispatcher.
#include <boost/asio/awaitable.hpp>
#include <vorel/platform/http/message.hpp>

#include "http/serving.hpp"

namespace vorel::server {

/// Gives the request its ids and trace context, answers CORS preflights, dispatches the rest,
/// turns a failure of the dispatch into a 500 reply, records the request, and stamps the answer.
[[nodiscard]] boost::asio::awaitable<void> handle_request(const Serving& serving, platform::http::Request& request,
                                                          platform::http::Response& response);

/// Merges the application's tokens into the response's `Vary`, keeping the tokens already there
/// first and skipping tokens present in any letter case.
void merge_vary(platform::http::Response& response, const std::vector<std::string>& tokens);

}  // namespace vorel::server
