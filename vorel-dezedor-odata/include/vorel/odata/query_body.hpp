#pragma once
#include <string>
#include <string_view>

#include <vorel/odata/error.hpp>
#include <vorel/odata/request_parse.hpp>

namespace vorel::odata {

class ODataEngine;

/// The query text generated from a JSON /$query body, and where its pieces came from.
struct JsonQueryBody {
  std::string query;
  QueryBodyOrigin origin;
};

/// Turns a JSON /$query body into query text appended to the URL's own query; `set` is the
/// entity set the resource path addresses (empty when none), against which criteria are typed.
[[nodiscard]] Result<JsonQueryBody> parse_query_json_body(std::string_view body, std::string_view url_query,
                                                          std::string_view set, const ODataEngine& engine);

}  // namespace vorel::odata
