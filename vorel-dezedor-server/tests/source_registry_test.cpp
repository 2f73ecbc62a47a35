#include "service_build/source_registry.hpp"

#include <gtest/gtest.h>

#include <vorel/backend/provider.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/engine.hpp>

namespace vorel::server::service_build {
namespace {

class IdleDatabase final : public backend::OpenedDatabase {
 public:
  backend::SeedCounts seed_counts() const override { return {}; }
  backend::ReseedOutcome reseed() override { return {}; }
};

TEST(InitialSourceRegistry, WithoutDatabasesHoldsTheResidualStoreAlone) {
  const SourceRegistry registry = initial_source_registry({});
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.begin()->first, "residual");
  EXPECT_EQ(registry.begin()->second->kind, RegisteredSource::Kind::residual);
}

TEST(InitialSourceRegistry, RegistersEachOpenedDatabaseUnderItsNameTheLaterOfOneNameWinning) {
  const auto first = std::make_shared<IdleDatabase>();
  const auto second = std::make_shared<IdleDatabase>();
  const auto again = std::make_shared<IdleDatabase>();
  const std::vector<OpenedDatabaseSource> databases = {{"main", first}, {"archive", second}, {"main", again}};
  const SourceRegistry registry = initial_source_registry(databases);
  ASSERT_EQ(registry.size(), 3u);
  EXPECT_EQ(registry.at("main")->database, again);
  EXPECT_EQ(registry.at("archive")->database, second);
  EXPECT_EQ(registry.at("archive")->kind, RegisteredSource::Kind::database);
  EXPECT_EQ(registry.at("residual")->kind, RegisteredSource::Kind::residual);
}

TEST(EngineCell, IsEmptyUntilFilledAndIsFilledOnce) {
  auto engine = odata::ODataEngine::create({}, catalog::ServiceCatalog());
  ASSERT_TRUE(engine.has_value());
  auto shared = odata::ODataEngine::into_shared(std::move(*engine));
  auto other = odata::ODataEngine::into_shared(std::move(*odata::ODataEngine::create({}, catalog::ServiceCatalog())));

  EngineCell cell;
  EXPECT_FALSE(cell.filled());
  EXPECT_EQ(cell.engine(), nullptr);
  EXPECT_TRUE(cell.fill(shared));
  EXPECT_FALSE(cell.fill(other));
  EXPECT_EQ(cell.engine(), shared);
  shared.reset();  // the cell does not keep the engine alive
  EXPECT_EQ(cell.engine(), nullptr);
  EXPECT_TRUE(cell.filled());
}

}  // namespace
}  // namespace vorel::server::service_build
