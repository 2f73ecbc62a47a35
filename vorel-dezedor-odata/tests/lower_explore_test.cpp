#include <iostream>
#include <gtest/gtest.h>
#include <vorel/odata/error_reply.hpp>
#include "lower_fixture.hpp"
#include <vorel/odata/catalog_schema.hpp>
#include <vorel/ir/validate.hpp>

namespace vorel::odata {
namespace {
TEST(Explore, Dump) {
  EngineSettings settings; settings.default_collation = ir::Collation{}; const auto engine = testing::lower_engine(settings);
  const char* targets[] = {
      "/Contacts", "/Orders?$filter=Ref eq '00000042'", "/Orders?$filter=Ref in ('00000001',null)",
      "/Orders?$filter=Ref eq 42", "/Orders?$filter=Ref eq Name", "/Orders?$filter=tolower(Ref) eq 'x'",
      "/Customers?$filter=VorelData.ilike(Property=Country,Pattern='a%25')",
      "/Orders?$orderby=Name desc,Total", "/Orders?$orderby=ID desc", "/Orders?$top=3&$skip=2",
      "/Notes", "/Orders?$select=Name,Name", "/Orders?$select=*,Name", "/Orders?$select=Lines",
      "/Orders?$select=Nope", "/Orders?$select=Customer/Name", "/Orders?$select=a,,b",
      "/Orders?$expand=Nope", "/Orders?$expand=Customer/$count", "/Orders?$expand=Customer($top=1)",
      "/Orders?$expand=Lines($filter=Qty gt)", "/Orders?$filter=Lines/any(l: l/Order/Lines/any(m: m/Qty gt 1))",
      "/Orders?$filter=Lines/any(l: Name eq 'x')", "/Orders?$filter=Customer/any(c: c/ID eq 1)",
      "/Orders?$filter=Customer/Orders eq null", "/Orders?$filter=Customer/Nmae eq 1",
      "/Orders?$filter=Customer/Orders/ID eq 1", "/Lines?$filter=Order/Customer/Name eq 'x'",
      "/Orders?$orderby=Total,Name,ID,CustomerId,Ref", "/Orders?$filter=@p eq 1", "/Orders?$filter=Total eq @p&@p=5",
      "/Orders?$apply=filter(ID eq 1)", "/Orders?$compute=ID as X", "/Orders(1)?$select=Name",
      "/Orders(1)/Lines/$count", "/Orders(1)/Customer/Name", "/Orders(1)/$ref", "/Orders?$count=true&$top=2",
      "/Orders?$filter=Lines/any(l: l/Qty gt 1) and Customer/Name eq 'x'",
  };
  std::cout << "CURSOR\n";
  for (auto call : {testing::LowerCall{.keyset_backend = true}, testing::LowerCall{.keyset_backend = true, .cursor = std::vector<ir::Value>{ir::Value::int64(5)}},
                    testing::LowerCall{.cursor = std::vector<ir::Value>{ir::Value::string("x")}},
                    testing::LowerCall{.client_page_size = 10}}) {
    auto read = testing::lower_target(engine, "/Orders?$select=Name", call);
    if (!read) { std::cout << "ERROR " << read.error().message << "\n"; continue; }
    std::cout << testing::plan_text(*read) << "kind " << int(read->kind) << " page " << read->page_size.value_or(0) << " cursor";
    for (auto p : read->cursor_positions) std::cout << " " << p;
    std::cout << "\n";
  }

  for (const char* target : targets) {
    auto read = testing::lower_target(engine, target);
    std::cout << "=== " << target << "\n";
    if (!read) {
      std::cout << "ERROR " << read.error().status << " " << read.error().code << " " << read.error().message
                << " target=" << read.error().target().value_or("-") << "\n";
      continue;
    }
    std::cout << testing::plan_text(*read);
    auto finished = finish_read_plan(engine, *read);
    if (!finished) {
      CatalogSchemaSource schema(engine.catalog());
      auto v = ir::validate::plan(read->plan, read->root, schema, ir::PlanLimits{});
      for (auto& e : v.error()) std::cout << "VALIDATE " << ir::id_text(e.node) << " " << e.error.text() << "\n";
    }
  }
}
}  // namespace
}  // namespace vorel::odata
