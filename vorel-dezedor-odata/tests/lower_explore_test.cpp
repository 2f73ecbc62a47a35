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
      "/Orders?$filter=Ref eq '00000000000000000042'", "/Orders?$filter=Ref in ('00000000000000000001',null)",
      "/Orders?$filter=Ref eq Alt", "/Orders?$filter=Ref eq Ref", "/Orders?$filter=Ref add 1 eq 2",
      "/Employees?$expand=Reports($levels=2)", "/Employees?$expand=*", "/Employees?$expand=Manager($levels=max)",
      "/Customers?$filter=Orders/any(o: o/Lines/any(l: l/Qty gt 1))", "/Orders?$filter=Customer/Orders/ID eq 1",
      "/Customers?$filter=VorelData.icontains(Property=Name,Value=null)",
      "/Orders?$filter=Customer/Name eq 'x'&$expand=Lines($filter=Order/Name eq 'y')",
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
