#pragma once
// A backend of kind `flaky` for supervision tests: the memory backend, whose opening, pinging and
// catalog a test switches between working and failing.
#include <atomic>
#include <optional>
#include <string>

#include <vorel/backend/registry.hpp>

namespace vorel::server::testing {

struct FlakyControl {
  std::atomic<bool> open_fails{false};    // `open` answers "connection refused (test)"
  std::atomic<bool> open_throws{false};  // `open` throws, as a fault in a backend would
  std::atomic<bool> ping_fails{false};    // `ping` answers "the server did not answer (test)"
  std::atomic<bool> catalog_misses_tables{false};  // the catalog read finds no table at all
  // Set before the database is first read: the catalog then holds the tables Categories (id, name)
  // and Notes (id, text), with this collation on every text column, and this database default.
  std::optional<std::string> text_collation;
  std::optional<std::string> default_collation;
  bool read_catalog = false;
  std::atomic<int> opens{0};              // successful opens
  std::atomic<int> catalog_reads{0};
  std::atomic<int> binds{0};

  void reset();
};

/// The switches of every `flaky` database in the process.
[[nodiscard]] FlakyControl& flaky_control();

/// A registry of the `flaky` and `memory` backends.
[[nodiscard]] const backend::BackendRegistry& flaky_registry();

}  // namespace vorel::server::testing
