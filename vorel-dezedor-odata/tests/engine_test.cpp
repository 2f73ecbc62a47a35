#include <vorel/odata/engine.hpp>

#include <gtest/gtest.h>

#include <vorel/odata/engine_entry.hpp>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

TEST(ODataEngineCreate, ResolvesTheCatalogAndTakesTheServiceCollation) {
  auto orders = testing::keyed_set("Orders", {testing::property("ID", catalog::EdmKind::int32)})
                    .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true);
  auto lines = testing::keyed_set("Lines", {testing::property("OrderId", catalog::EdmKind::int32)});
  auto catalog = catalog::ServiceCatalog().with_set(std::move(orders)).with_set(std::move(lines));
  ASSERT_FALSE(catalog.resolved());
  EngineSettings settings;
  settings.default_collation = ir::Collation{};
  auto engine = ODataEngine::create(std::move(settings), std::move(catalog));
  ASSERT_TRUE(engine.has_value()) << engine.error().text();
  EXPECT_TRUE(engine->catalog().resolved());
  EXPECT_TRUE(engine->catalog().default_collation.has_value());
  EXPECT_EQ(engine->catalog().sets()[0].navigations[0].target_slot, 1u);
}

TEST(ODataEngineCreate, RefusesAnInconsistentCatalog) {
  auto orders = testing::keyed_set("Orders", {testing::property("ID", catalog::EdmKind::int32)})
                    .with_navigation("Lines", "Nope", {{"ID", "OrderId"}}, true);
  auto engine = ODataEngine::create({}, catalog::ServiceCatalog().with_set(std::move(orders)));
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().text(), "`Orders`: the navigation `Lines` targets `Nope`, which is not an entity set of the catalog");
}

TEST(ODataEngineIntoShared, KeepsAWeakReferenceToItsHolder) {
  auto engine = testing::make_engine();
  EXPECT_EQ(engine.shared(), nullptr);
  auto shared = ODataEngine::into_shared(std::move(engine));
  EXPECT_EQ(shared->shared(), shared);
  // Wrapping a copy again points it at its new holder.
  auto again = ODataEngine::into_shared(ODataEngine(*shared));
  EXPECT_EQ(again->shared(), again);
  EXPECT_EQ(shared->shared(), shared);
  std::weak_ptr<const ODataEngine> weak = again;
  again.reset();
  EXPECT_TRUE(weak.expired());  // the self-reference does not keep the engine alive
}

TEST(RouteResource, ReportsIncludedAnnotationsInPreferenceApplied) {
  auto execution = std::make_shared<testing::FakeReadExecution>();
  const auto engine = testing::make_engine({}, execution);
  EngineRequest request{.target = "/Orders", .prefer = "odata.include-annotations=\"*\""};
  const auto response = handle(engine, request);
  const ResponseHeaders expected{{"OData-Version", "4.01"}, {"Preference-Applied", R"(odata.include-annotations="*")"}};
  EXPECT_EQ(response.headers, expected);
}

TEST(RouteResource, ANotModifiedAnswerReportsNoPreferences) {
  auto execution = std::make_shared<testing::FakeReadExecution>([](const EngineRequest&) -> ReadOutcome {
    return StreamedResponse{.headers = {{"ETag", "W/\"1\""}, {"OData-Version", "4.01"}},
                            .body = chunks_body({}),
                            .status = 304};
  });
  const auto engine = testing::make_engine({}, execution);
  EngineRequest request{.target = "/Orders(1)", .prefer = "odata.include-annotations=\"*\"", .if_none_match = "W/\"1\""};
  const auto response = handle(engine, request);
  EXPECT_EQ(response.status, 304);
  const ResponseHeaders expected{{"ETag", "W/\"1\""}, {"OData-Version", "4.01"}};
  EXPECT_EQ(response.headers, expected);
}

}  // namespace
}  // namespace vorel::odata
