#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata_query {
struct CriteriaSourceMap;
}  // namespace vorel::odata_query

namespace vorel::odata {

class ODataEngine;

/// Where each piece of the query text generated from a JSON /$query body came from.
struct QueryBodyOrigin {
  struct OrderItem {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t index = 0;
  };
  struct Criteria {
    std::size_t offset = 0;  // of the criteria text inside the generated $filter
    std::size_t length = 0;
    std::shared_ptr<const odata_query::CriteriaSourceMap> map;  // spans of the text to criteria pointers
  };
  std::optional<std::pair<std::size_t, std::size_t>> verbatim_filter;
  std::vector<OrderItem> order_by;
  std::vector<std::string> members;  // the body's member names, in body order
  std::optional<Criteria> criteria;
  bool select_member = false;
};

/// A request rewritten from a /$query POST into a GET.
struct RewrittenRequest {
  EngineRequest request;
  std::optional<QueryBodyOrigin> origin;  // only for a JSON body
};

/// No rewriting is needed: the request is routed as it came.
struct UnchangedRequest {};

using ParsedRequest = std::variant<ODataError, UnchangedRequest, RewrittenRequest>;

/// Looks at the target once: drops a fragment and turns a /$query POST into a GET.
[[nodiscard]] ParsedRequest parse_request(const ODataEngine& engine, const EngineRequest& request);

/// Returns the JSON body member that produced a span of a generated option, or nothing.
[[nodiscard]] std::optional<std::string> locate_query_body_member(const QueryBodyOrigin& origin,
                                                                  std::string_view option, std::size_t start,
                                                                  std::size_t end);

/// Points an error of a read built from a JSON body at the body member that caused it.
[[nodiscard]] ODataError locate_query_body_error(const QueryBodyOrigin& origin, ODataError error);

}  // namespace vorel::odata
