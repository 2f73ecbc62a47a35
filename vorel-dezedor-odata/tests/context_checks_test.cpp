#include <vorel/odata/context_checks.hpp>

#include <string>

#include <gtest/gtest.h>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

using ir::ScalarKind;
using ir::ScalarType;

ContextDeclaration value(std::string name, ScalarKind kind = ScalarKind::string,
                         std::optional<AuthoriseRule> authorise = std::nullopt) {
  return ContextDeclaration{std::move(name), ScalarType::of(kind), false, std::move(authorise)};
}

struct CheckCase {
  std::string_view label;
  ContextSettings context;
  std::optional<std::string_view> message;
};

TEST(CheckContextDefinitions, RefusesTheFirstFaultyDeclaration) {
  const CheckCase cases[] = {
      {"nothing", {}, std::nullopt},
      {"good", {{value("project_1"), value("a9", ScalarKind::guid)}, UserSourceDeclaration{"Customers", "ID", "Name", true}},
       std::nullopt},
      {"missing set", {{}, UserSourceDeclaration{"Nope", "ID", std::nullopt, false}},
       "context.user_source: `Nope` is not an entity set"},
      {"issuer not text", {{}, UserSourceDeclaration{"Customers", "Name", "ID", false}},
       "context.user_source: issuer property `ID` must be a string"},
      {"issuer missing", {{}, UserSourceDeclaration{"Customers", "Name", "Iss", false}},
       "context.user_source: issuer property `Iss` must be a string"},
      {"subject missing", {{}, UserSourceDeclaration{"Customers", "Sub", std::nullopt, false}},
       "context.user_source: `Customers` has no property `Sub`"},
      {"digit first", {{value("9a")}, std::nullopt},
       "context `9a`: a name is lower case letters, digits and `_`, starting with a letter"},
      {"underscore first", {{value("_a")}, std::nullopt},
       "context `_a`: a name is lower case letters, digits and `_`, starting with a letter"},
      {"capital", {{value("Project")}, std::nullopt},
       "context `Project`: a name is lower case letters, digits and `_`, starting with a letter"},
      {"empty", {{value("")}, std::nullopt}, "context ``: a name is lower case letters, digits and `_`, starting with a letter"},
      {"non-ascii", {{value("caf\xc3\xa9")}, std::nullopt},
       "context `caf\xc3\xa9`: a name is lower case letters, digits and `_`, starting with a letter"},
      {"twice", {{value("x"), value("x", ScalarKind::double_)}, std::nullopt}, "context `x` is declared twice"},
      {"double", {{value("x", ScalarKind::double_)}, std::nullopt},
       "context `x`: values are String, Int64, Decimal, Boolean, Guid or Date"},
      {"instant", {{value("x", ScalarKind::date_time_offset)}, std::nullopt},
       "context `x`: values are String, Int64, Decimal, Boolean, Guid or Date"},
      {"authorising set", {{value("x", ScalarKind::string, AuthoriseRule{"Nope", "true"})}, std::nullopt},
       "context `x`: the authorising set `Nope` is not an entity set"},
      {"later context", {{value("x", ScalarKind::string, AuthoriseRule{"Customers", "Name eq context.y"}), value("y")},
                         std::nullopt},
       std::nullopt},
      {"undeclared context", {{value("x", ScalarKind::string, AuthoriseRule{"Customers", "Name eq context.z"})}, std::nullopt},
       "context `x`: the authorising rule reads `context.z`, which is not declared"},
      {"user without source", {{value("x", ScalarKind::string, AuthoriseRule{"Customers", "Name eq user.Name"})}, std::nullopt},
       "context `x`: the authorising rule reads `user.Name`, which the user source does not have"},
      {"user property", {{value("x", ScalarKind::string, AuthoriseRule{"Customers", "Name eq user.Name and 'user.Nope' eq Name"})},
                         UserSourceDeclaration{"Customers", "ID", std::nullopt, false}},
       std::nullopt},
  };
  for (const auto& [label, context, message] : cases) {
    SCOPED_TRACE(std::string(label));
    EXPECT_EQ(check_context_definitions(testing::test_catalog(), context), message);
  }
}

}  // namespace
}  // namespace vorel::odata
