#pragma once
// The trust anchors a database names in `ca_file`, checked once when the database is opened so a
// bad file is reported then, never at a connect.
#include <expected>
#include <string>
#include <string_view>

namespace vorel::postgres {

/// Checks that the file opens and holds at least one PEM certificate, every one of which parses;
/// the failure texts start with "TLS: ca_file {path}: ".
[[nodiscard]] std::expected<void, std::string> check_ca_file(std::string_view path);

}  // namespace vorel::postgres
