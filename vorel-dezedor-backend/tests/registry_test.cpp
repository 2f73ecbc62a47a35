#include <vorel/backend/registry.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/config/database_section.hpp>

#include "bare_provider.hpp"

namespace vorel::backend {
namespace {

constexpr char sqlite[] = "sqlite";
constexpr char duckdb[] = "duckdb";
constexpr char memory_kind[] = "memory";
template <const char* Kind>
std::shared_ptr<const BackendProvider> make() { return std::make_shared<const testing::BareProvider>(Kind); }

const BackendRegistration sqlite_a{.module_name = "vorel-dezedor-sqlite", .factory = &make<sqlite>};
const BackendRegistration sqlite_b{.module_name = "vorel-dezedor-lite", .factory = &make<sqlite>};
const BackendRegistration duck{.module_name = "vorel-dezedor-duckdb", .factory = &make<duckdb>};
const BackendRegistration memory{.module_name = "vorel-dezedor-backend", .factory = &make<memory_kind>};

std::vector<std::string> kinds_of(const BackendRegistry& registry) {
  std::vector<std::string> kinds;
  for (const auto& entry : registry.providers()) kinds.push_back(entry.module_name + ":" + std::string(entry.provider->name()));
  return kinds;
}

TEST(BackendRegistry, OrdersProvidersByKindWhateverTheRegistrationOrder) {
  std::array<const BackendRegistration*, 3> registrations = {&sqlite_a, &memory, &duck};
  std::ranges::sort(registrations);
  const std::vector<std::string> expected = {"vorel-dezedor-duckdb:duckdb", "vorel-dezedor-backend:memory",
                                             "vorel-dezedor-sqlite:sqlite"};
  do {
    const BackendRegistry registry = build_backend_registry(registrations);
    EXPECT_EQ(kinds_of(registry), expected);
    EXPECT_TRUE(registry.duplicates().empty());
  } while (std::ranges::next_permutation(registrations).found);
}

TEST(BackendRegistry, FindsAProviderByItsExactKind) {
  const std::array<const BackendRegistration*, 2> registrations = {&memory, &duck};
  const BackendRegistry registry = build_backend_registry(registrations);
  auto found = registry.lookup("duckdb");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ((*found)->name(), "duckdb");
  EXPECT_FALSE(registry.lookup("DuckDB").has_value());
}

TEST(BackendRegistry, ExplainsAKindItLacks) {
  const std::array<const BackendRegistration*, 2> registrations = {&memory, &duck};
  const BackendRegistry registry = build_backend_registry(registrations);
  struct Case {
    std::string_view kind;
    std::string_view message;
  };
  const Case cases[] = {
      {"postgres", "kind: `postgres` is not supported by this build of the server; it supports `duckdb`, `memory`"},
      {"oracle", "kind: `oracle` is not supported by this build of the server; it supports `duckdb`, `memory`"},
      {"mongo", "kind: `mongo` is not supported by this build of the server; it supports `duckdb`, `memory`"},
      {"DuckDB", "kind: `DuckDB` is not supported by this build of the server; it supports `duckdb`, `memory`"},
  };
  for (const auto& [kind, message] : cases) {
    SCOPED_TRACE(kind);
    auto found = registry.lookup(kind);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), message);
  }
}

TEST(BackendRegistry, AnEmptyListServesNoKind) {
  const BackendRegistry registry = build_backend_registry(std::span<const BackendRegistration* const>{});
  EXPECT_TRUE(registry.providers().empty());
  auto found = registry.lookup("memory");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "kind: `memory` is not supported by this build of the server; it supports none");
}

TEST(BackendRegistry, AKindClaimedTwiceGoesToTheFirstModuleByNameAndFailsEveryLookup) {
  for (const auto& registrations : {std::array<const BackendRegistration*, 3>{&sqlite_a, &sqlite_b, &memory},
                                    std::array<const BackendRegistration*, 3>{&memory, &sqlite_b, &sqlite_a}}) {
    const BackendRegistry registry = build_backend_registry(registrations);
    EXPECT_EQ(kinds_of(registry), (std::vector<std::string>{"vorel-dezedor-backend:memory", "vorel-dezedor-lite:sqlite"}));
    ASSERT_EQ(registry.duplicates().size(), 1U);
    EXPECT_EQ(registry.duplicates().front().kind, "sqlite");
    const std::string message =
        "kind: `sqlite` is registered by both `vorel-dezedor-lite` and `vorel-dezedor-sqlite`; link only one of them "
        "into the server";
    EXPECT_EQ(registry.duplicates().front().message, message);
    for (std::string_view kind : {"memory", "sqlite", "postgres"}) {
      auto found = registry.lookup(kind);
      ASSERT_FALSE(found.has_value()) << kind;
      EXPECT_EQ(found.error(), message);
    }
  }
}

TEST(BackendRegistration, TheProcessListHoldsEachRecordOnce) {
  static BackendRegistration first{.module_name = "vorel-dezedor-backend", .factory = &make<memory_kind>};
  register_backend(first);
  register_backend(first);
  int seen = 0;
  for (const BackendRegistration* entry = registered_backends(); entry; entry = entry->next) seen += entry == &first;
  EXPECT_EQ(seen, 1);
  const BackendRegistry registry = build_backend_registry();
  EXPECT_TRUE(registry.lookup("memory").has_value());
}

}  // namespace
}  // namespace vorel::backend
