#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::catalog {

/// Query options a set may refuse, by their one-byte codes.
enum class QueryOptionKind : std::uint8_t { filter, orderby, count, skip, expand, search, select };
enum class WriteKind : std::uint8_t { insert, update, remove };
enum class RequestMethod : std::uint8_t { get, post, patch, put, remove };

/// Returns "$filter", "$orderby", ...
[[nodiscard]] std::string_view option_text(QueryOptionKind kind) noexcept;
/// Returns "GET", "POST", "PATCH", "PUT" or "DELETE".
[[nodiscard]] std::string_view method_text(RequestMethod method) noexcept;
/// Returns the method of an HTTP method name in any ASCII case; MERGE is PATCH.
[[nodiscard]] std::optional<RequestMethod> parse_method(std::string_view text) noexcept;

/// A query option the set does not take, with the message that names the capability.
struct QueryOptionRefusal {
  QueryOptionKind kind{};
  std::string message;
};

/// Returns the refusal when `kind` is among the set's refused options.
[[nodiscard]] std::optional<QueryOptionRefusal> refuse_query_option(const std::vector<QueryOptionKind>& refused_options,
                                                                    std::string_view set_name, QueryOptionKind kind);

}  // namespace vorel::catalog
