#pragma once
// How the caller of a request is identified: the `auth` section.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::config {

struct JwtSection {
  std::optional<std::string> secret_env;
  std::optional<std::string> public_key_file;
  std::optional<std::string> jwks_file;
  std::vector<std::string> algorithms;
  std::vector<std::string> audience;
  std::vector<std::string> issuer;
  std::string user_claim = "sub";
  std::string roles_claim = "roles";
  std::uint64_t leeway_seconds = 60;
};

struct IssuerSection {
  std::string issuer;
  std::vector<std::string> audience;
  std::optional<std::string> secret_env;
  std::optional<std::string> public_key_file;
  std::optional<std::string> jwks_file;
  std::optional<std::string> ca_file;
  std::string user_claim = "sub";
  std::string roles_claim = "roles";
  std::vector<std::string> roles;
};

struct AuthSection {
  /// Which authenticator serves requests.
  enum class Kind : std::uint8_t { anonymous, fixed, dev_headers, jwt };

  std::optional<std::map<std::string, IssuerSection>> issuers;
  std::vector<std::string> algorithms;
  std::optional<std::uint64_t> leeway_seconds;
  Kind kind = Kind::anonymous;
  std::optional<std::string> user;
  std::vector<std::string> roles;
  std::optional<std::string> user_header;
  std::optional<std::string> roles_header;
  std::optional<JwtSection> jwt;
  bool allow_insecure = false;
};

/// Returns the spelling of `kind` in the configuration ("dev-headers").
[[nodiscard]] std::string_view auth_kind_name(AuthSection::Kind kind);

/// True for the kinds that give every caller an identity without a credential and so must
/// not serve on an address other hosts can reach: `dev-headers`, and `fixed` (with or
/// without roles: a fixed user name alone is already an identity nobody proved).
[[nodiscard]] bool signs_in_without_credentials(const AuthSection& auth);

}  // namespace vorel::config
