#include "service_build/dev_header_names.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

struct HeaderCase {
  const char* label;
  config::AuthSection::Kind kind;
  std::optional<std::string> user_header;
  std::optional<std::string> roles_header;
  AuthHeaders expected;
};

TEST(DevHeaderNames, FollowsTheAuthenticatorKind) {
  const HeaderCase cases[] = {
      {"anonymous", config::AuthSection::Kind::anonymous, std::nullopt, std::nullopt, NoAuthHeaders{}},
      {"fixed", config::AuthSection::Kind::fixed, std::nullopt, std::nullopt, NoAuthHeaders{}},
      {"jwt", config::AuthSection::Kind::jwt, std::nullopt, std::nullopt, BearerToken{}},
      {"dev defaults", config::AuthSection::Kind::dev_headers, std::nullopt, std::nullopt,
       DevHeaders{"x-vorel-user", "x-vorel-roles"}},
      {"dev roles only", config::AuthSection::Kind::dev_headers, std::nullopt, "X-Team-Roles",
       DevHeaders{"x-vorel-user", "X-Team-Roles"}},
      {"dev both, taken as written", config::AuthSection::Kind::dev_headers, "X-Who", "x-what ",
       DevHeaders{"X-Who", "x-what "}},
      // The configuration check refuses these names outside dev-headers; here they change nothing.
      {"jwt ignores header names", config::AuthSection::Kind::jwt, "X-Who", "X-What", BearerToken{}},
      {"fixed ignores header names", config::AuthSection::Kind::fixed, "X-Who", std::nullopt, NoAuthHeaders{}},
  };
  for (const auto& [label, kind, user_header, roles_header, expected] : cases) {
    SCOPED_TRACE(label);
    config::AuthSection auth;
    auth.kind = kind;
    auth.user_header = user_header;
    auth.roles_header = roles_header;
    EXPECT_EQ(dev_header_names(auth), expected);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
