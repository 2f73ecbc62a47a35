#include "service_build/enforceability_check.hpp"

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

TEST(UnenforceableRefusal, ListsValidatorsBeforeConditionsAndOnlyOneOfTheTwo) {
  metadata::ServiceModel model;
  EXPECT_EQ(unenforceable_refusal(model), std::nullopt);

  model.unenforceable_conditions = {
      {.data_source = "Orders", .subject = "editWhen", .reason = "it reads the client's form", .field = "total"},
      {.data_source = "Orders", .subject = "close", .reason = "no operationId"},
  };
  EXPECT_EQ(unenforceable_refusal(model),
            "2 security condition(s) cannot be enforced by this server; remove them or rewrite them as conditions it "
            "can read:\n"
            "  DataSource `Orders`, field `total`: the `editWhen` condition cannot be enforced by this server (it reads "
            "the client's form)\n"
            "  DataSource `Orders`: the `requiresWhen` of the close operation binding (no operationId) cannot be "
            "enforced by this server (no operationId)");

  model.unenforceable_validators = {
      {.data_source = "Orders", .field = "email", .validator_type = "custom", .reason = "it runs client code"}};
  EXPECT_EQ(unenforceable_refusal(model),
            "1 validator(s) cannot be enforced by this server; remove them or replace them with rules it can check:\n"
            "  DataSource `Orders`, field `email`: the `custom` validator cannot be enforced by this server (it runs "
            "client code)");
}

}  // namespace
}  // namespace vorel::server::service_build
