#pragma once
// A configuration on disk with its definition files, for tests that build services from it.
#include <string>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>

#include "net/socket.hpp"

namespace vorel::server::testing {

/// A configuration written to a scratch directory: `listen`, `services` with the given text, one
/// `memory` database, and whatever `extra` adds at the top level.
class ServiceBuildFixture : public ::testing::Test {
 protected:
  platform::testing::ScratchDir dir{"service_build"};

  /// Writes a definition file under the scratch directory.
  void definition(const std::string& relative, const std::string& text) const { dir.write(relative, text); }

  /// Parses the configuration; `services` is the text under `services:`.
  [[nodiscard]] config::Config config(const std::string& services, const std::string& extra = {}) const {
    const std::string text = "listen: 127.0.0.1:8080\nservices:\n" + services +
                             "databases:\n  main:\n    kind: memory\n" + extra;
    auto parsed = config::parse_config(text, dir.path() / "config.yaml");
    EXPECT_TRUE(parsed.has_value()) << (parsed ? std::string() : parsed.error());
    return parsed ? std::move(*parsed) : config::Config{};
  }

  [[nodiscard]] static SocketAddress listen_address() {
    auto resolved = resolve_listen_text("127.0.0.1:8080");
    return resolved && !resolved->empty() ? resolved->front() : SocketAddress{};
  }
};

inline constexpr const char* orders_definition =
    "id: Orders\nfields:\n  - name: id\n    type: int\n    primaryKey: true\n  - name: title\n    type: text\n";

}  // namespace vorel::server::testing
