#include "app/sign_in.hpp"

#include <fmt/format.h>
#include <vorel/platform/log.hpp>

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

}  // namespace

std::optional<std::string> sign_in_refusal(const config::AuthSection& auth, bool loopback) {
  if (loopback || auth.allow_insecure || !config::signs_in_without_credentials(auth)) return std::nullopt;
  // `fixed` without roles is refused too: a fixed user name is already an identity nobody proved.
  std::string_view label = "dev-headers";
  if (auth.kind == config::AuthSection::Kind::fixed) label = auth.roles.empty() ? "fixed" : "fixed with roles";
  return fmt::format(
      "auth.kind: {} gives every caller an identity without a credential, and the server listens on an address other "
      "hosts can reach. Listen on a loopback address (127.0.0.1), use a real authenticator (`jwt`), or set "
      "`auth.allow_insecure: true` to accept the risk",
      label);
}

void log_sign_in_mode(const config::AuthSection& auth, bool loopback) {
  platform::log_event(log_target, platform::LogLevel::info, "sign-in mode",
                      {{"auth", std::string(config::auth_kind_name(auth.kind))}});
  std::string_view warning;
  if (auth.kind == config::AuthSection::Kind::fixed) {
    warning = "auth.kind is fixed: every caller runs as the configured user and roles, with no credential. "
              "DEVELOPMENT ONLY, never expose this server";
  } else if (auth.kind == config::AuthSection::Kind::dev_headers) {
    warning = "auth.kind is dev-headers: callers choose their own user and roles with request headers. "
              "DEVELOPMENT ONLY, never expose this server";
  } else {
    return;
  }
  platform::log_event(log_target, platform::LogLevel::warn, warning,
                      {{"loopback", loopback}, {"insecure_allowed", auth.allow_insecure}});
}

}  // namespace vorel::server
