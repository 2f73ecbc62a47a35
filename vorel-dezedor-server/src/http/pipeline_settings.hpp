#pragma once
// The settings the request pipeline and dispatcher read, kept apart from the configuration
// document so that the pipeline depends only on this record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel::server {

struct CorsSettings {
  std::vector<std::string> allowed_origins;  // in configuration order; "*" allows every origin
  bool allow_credentials = false;
  std::uint64_t max_age_seconds = 600;
  std::vector<std::string> extra_allowed_headers;
};

enum class AuthKind : std::uint8_t { anonymous, fixed, dev_headers, bearer };

struct AuthSettings {
  AuthKind kind = AuthKind::anonymous;
  std::optional<std::string> user;  // fixed: every caller's user name
  std::vector<std::string> roles;   // fixed: every caller's roles
  std::string user_header = "X-Vorel-User";    // dev-headers
  std::string roles_header = "X-Vorel-Roles";  // dev-headers
};

struct ExplainSettings {
  bool enabled = false;
  std::optional<std::string> role;
};

struct PipelineSettings {
  std::optional<CorsSettings> cors;
  AuthSettings auth;
  ExplainSettings explain;
  std::uint64_t max_in_flight = 256;
  std::vector<std::string> request_fact_headers;  // named in `Vary`, as configured
  std::vector<std::string> vary_tokens;      // merged into the answers of service paths
  std::vector<std::string> sign_in_headers;  // the request headers that carry credentials
};

/// The default largest request body of a service, in bytes.

/// Derives the response `Vary` tokens and the sign-in header names from the other settings.
void derive_header_lists(PipelineSettings& settings);

}  // namespace vorel::server
