#pragma once
#include <string>
#include <string_view>

namespace vorel::sql {

/// The host of a database URL for log fields: never the user, the password, the port or the
/// options; "?" when the URL names no host.
[[nodiscard]] std::string url_host_for_display(std::string_view url);

}  // namespace vorel::sql
