#include "service_build/service_addresses.hpp"

#include <gtest/gtest.h>

#include "net/socket.hpp"

namespace vorel::server::service_build {
namespace {

SocketAddress address(std::string_view text) {
  auto resolved = resolve_listen_text(text);
  EXPECT_TRUE(resolved.has_value() && !resolved->empty()) << text;
  return resolved && !resolved->empty() ? resolved->front() : SocketAddress{};
}

config::ServiceSection section(std::string root, std::optional<std::string> public_url = std::nullopt) {
  config::ServiceSection service;
  service.root = std::move(root);
  service.public_url = std::move(public_url);
  return service;
}

TEST(ServicePublicUrl, BuildsTheUrlFromTheBoundAddressOrTakesTheConfiguredOne) {
  struct Case {
    const char* listen;
    config::ServiceSection service;
    const char* expected;
  };
  const Case cases[] = {
      {"0.0.0.0:8080", section("/odata"), "http://localhost:8080/odata"},
      {"[::]:8080", section("/odata"), "http://localhost:8080/odata"},
      {"127.0.0.1:9000", section("/odata/"), "http://127.0.0.1:9000/odata"},
      {"[::1]:9000", section("/odata"), "http://[::1]:9000/odata"},
      {"127.0.0.1:9000", section("/"), "http://127.0.0.1:9000"},
      {"127.0.0.1:9000", section("/odata", "https://api.example.com/v1/"), "https://api.example.com/v1"},
      {"127.0.0.1:9000", section("/odata", "https://api.example.com///"), "https://api.example.com"},
  };
  for (const auto& [listen, service, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(service_public_url(service, address(listen)), expected);
  }
}

TEST(VocabularyUrl, KeepsSchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com:8443/v1/odata", "https://api.example.com:8443/vocabularies/Vorel.Data.V1"},
      {"http://localhost:8080", "http://localhost:8080/vocabularies/Vorel.Data.V1"},
      {"http://[::1]:9000/odata", "http://[::1]:9000/vocabularies/Vorel.Data.V1"},
      {"example.com/odata", "example.com/vocabularies/Vorel.Data.V1"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(vocabulary_url(url), expected);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
