#include <vorel/exec/service_backends.hpp>

#include <gtest/gtest.h>

#include <vorel/backend/store_backend.hpp>

#include "shop.hpp"

namespace vorel::exec {
namespace {

using namespace testing;

TEST(ServiceBackends, AnswersThePlannerFromTheBoundBackends) {
  Shop shop;
  ServiceBackends backends;
  backends.add("main", shop.backend);
  const planner::SourceKey bound{ir::SharedText("Orders"), ir::SharedText("main")};
  const planner::SourceKey unbound_set{ir::SharedText("Nope"), ir::SharedText("main")};
  const planner::SourceKey unreached{ir::SharedText("Orders"), ir::SharedText("offline")};
  EXPECT_EQ(backends.resolve(bound), backend::shared_residual_capabilities());
  EXPECT_EQ(backends.resolve(unbound_set), backend::empty_capabilities());
  EXPECT_EQ(backends.resolve(unreached), nullptr);
  EXPECT_EQ(backends.find("main"), shop.backend);
  EXPECT_NE(backends.find("residual"), nullptr) << "every service has its residual backend";
  EXPECT_EQ(backends.find("offline"), nullptr);
}

}  // namespace
}  // namespace vorel::exec
