#include <vorel/sql/url_host.hpp>

#include <gtest/gtest.h>

namespace {

TEST(UrlHostForDisplay, NeverShowsCredentialsPortOrOptions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgres://user:secret@db.example:5432/app?sslmode=disable", "db.example"},
      {"mysql://user:p@ss@word@db.example/app", "db.example"},
      {"postgres://user@[2001:db8::1]:5432/app", "2001:db8::1"},
      {"postgres://[::1", "::1"},
      {"postgres:///app", "?"},
      {"postgres://user:secret@/app", "?"},
      {"db.example:5432", "db.example"},
      {"postgres://host#frag@evil", "host"},
      {"", "?"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(vorel::sql::url_host_for_display(url), host) << url;
}

}  // namespace
