#pragma once
// The $skiptoken of a next-page link: an opaque cursor in one of three forms, bound to the
// request that issued it, and its reading back into ordinary query options.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/query_options.hpp>

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::odata {

/// What a page token is bound to: the path without its outer "/" and the kept parameters.
struct PageBinding {
  std::string text;  // "{path}?{kept parameters joined by &}"
};

/// Builds the binding of a request from its path and its raw query parameters.
[[nodiscard]] PageBinding page_binding(std::string_view path, const std::vector<std::string_view>& parameters);

/// Returns the FNV-1a 64-bit hash of the bytes.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes) noexcept;

/// Form 1: the next $skip and the $top still in force.
[[nodiscard]] std::string offset_page_token(const PageBinding& binding, std::uint64_t next_skip,
                                            std::optional<std::uint64_t> remaining_top);
/// Form 2: the keyset column's value in the page's last row.
[[nodiscard]] std::string keyset_column_page_token(const PageBinding& binding, std::int64_t last,
                                                   std::optional<std::uint64_t> remaining_top);
/// Form 3: the cursor values of the page's last row, in cursor order (at least one).
[[nodiscard]] std::string cursor_page_token(const PageBinding& binding, std::span<const ir::Value> values,
                                            std::optional<std::uint64_t> remaining_top);
/// Returns the token text before it is encoded; nothing when it is not base64url of UTF-8 text.
[[nodiscard]] std::optional<std::string> decode_page_token(std::string_view token);

/// Returns "{root}/{path}?{kept&...}$skiptoken={token}".
[[nodiscard]] std::string next_page_link(std::string_view service_root, std::string_view path,
                                         const std::vector<std::string_view>& parameters, std::string_view token);
/// Returns "{base}?{kept&...}$skiptoken={token}", for next links that continue something other
/// than the request's own path.
[[nodiscard]] std::string next_page_link_from(std::string base, const std::vector<std::string_view>& parameters,
                                              std::string_view token);

/// Checks the $skiptoken of a request against its binding and turns it into options: $skip and
/// $top, a condition on the set's keyset column, or cursor values. Without one nothing changes.
[[nodiscard]] Result<void> apply_page_token(const catalog::ServiceCatalog& catalog, std::string_view set_name,
                                            const PageBinding& binding, RequestOptions& options);

}  // namespace vorel::odata
