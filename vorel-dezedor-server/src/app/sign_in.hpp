#pragma once
// Sign-in modes that give every caller an identity without a credential: refused on a listener
// other hosts can reach, announced with a warning wherever they run.
#include <optional>
#include <string>

#include <vorel/config/auth_section.hpp>

namespace vorel::server {

/// Returns the refusal text when `auth` hands out identities without credentials and the
/// listener is not loopback, unless `auth.allow_insecure` accepts the risk.
[[nodiscard]] std::optional<std::string> sign_in_refusal(const config::AuthSection& auth, bool loopback);

/// Logs "sign-in mode" and, for the development kinds, their warning.
void log_sign_in_mode(const config::AuthSection& auth, bool loopback);

}  // namespace vorel::server
