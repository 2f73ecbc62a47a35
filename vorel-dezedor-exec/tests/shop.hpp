#pragma once
// A memory database of customers and orders, opened through the registry the way the server
// opens it, and bound for one service.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/backend/registry.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/ir/ir_text.hpp>

#include "fake_backend.hpp"
#include "plan_builder.hpp"

namespace vorel::exec::testing {

using backend::testing::PlanBuilder;
using backend::testing::ref;
using ir::Value;

inline ir::ExprId expr(ir::Plan& plan, std::string_view text) {
  auto id = ir::text::parse_values(plan.exprs(), text);
  EXPECT_TRUE(id.has_value()) << text;
  return id.value_or(ir::ExprId{});
}

struct Shop {
  std::shared_ptr<backend::OpenedDatabase> database;
  std::shared_ptr<const backend::Backend> backend;
  Databases databases;

  static const std::vector<std::pair<std::string_view, ir::IrType>>& order_columns() {
    static const std::vector<std::pair<std::string_view, ir::IrType>> columns = {
        {"Id", backend::testing::int_type()}, {"CustomerId", backend::testing::int_type()}, {"Total", backend::testing::int_type()}};
    return columns;
  }
  static const std::vector<std::pair<std::string_view, ir::IrType>>& customer_columns() {
    static const std::vector<std::pair<std::string_view, ir::IrType>> columns = {
        {"Id", backend::testing::int_type()}, {"Name", backend::testing::text_type()}};
    return columns;
  }

  Shop() {
    backend::register_backend(backend::memory_backend_registration());
    const backend::BackendRegistry registry = backend::build_backend_registry();
    auto provider = registry.lookup("memory");
    EXPECT_TRUE(provider.has_value());
    const auto int64 = catalog::EdmType::of(catalog::EdmKind::int64);
    const auto text = catalog::EdmType::of(catalog::EdmKind::string);
    const std::vector<backend::TableLayout> tables = {
        {.name = "Customers",
         .columns = {{.property = "Id", .name = "Id", .type = int64, .nullable = false},
                     {.property = "Name", .name = "Name", .type = text}},
         .primary_key = {"Id"}},
        {.name = "Orders",
         .columns = {{.property = "Id", .name = "Id", .type = int64, .nullable = false, .generated = true},
                     {.property = "CustomerId", .name = "CustomerId", .type = int64},
                     {.property = "Total", .name = "Total", .type = int64}},
         .primary_key = {"Id"}},
    };
    backend::TableSeed seeds;
    for (std::int64_t id = 1; id <= 5; ++id) {
      seeds[{.name = "Customers"}].push_back({Value::int64(id), Value::string(fmt::format("c{}", id))});
    }
    seeds[{.name = "Orders"}] = {
        {Value::int64(1), Value::int64(1), Value::int64(10)}, {Value::int64(2), Value::int64(1), Value::int64(25)},
        {Value::int64(3), Value::int64(2), Value::int64(30)}, {Value::int64(4), Value::int64(4), Value::int64(5)},
        {Value::int64(5), Value::null(), Value::int64(50)}};
    const config::DatabaseSection section{.kind = "memory"};
    auto opened = (*provider)->open(backend::OpenRequest{.database = "main", .section = &section, .tables = tables, .seeds = &seeds});
    EXPECT_TRUE(opened.has_value());
    database = *opened;
    const backend::SetBinding sets[] = {{ref("Customers", "main"), "Customers"}, {ref("Orders", "main"), "Orders"}};
    auto bound = database->bind(sets);
    EXPECT_TRUE(bound.has_value());
    backend = *bound;
    databases.by_name.emplace("main", backend);
  }

  /// Counts the orders stored now.
  std::size_t order_count() const {
    PlanBuilder b;
    const ir::PlanId root = b.scan(ref("Orders", "main"));
    auto stream = backend->run(b.fragment("main", root), {}, backend::ExecContext{}, nullptr);
    std::size_t n = 0;
    while (auto item = (*stream)->next()) n += std::holds_alternative<Row>(*item) ? 1 : 0;
    return n;
  }
};

}  // namespace vorel::exec::testing
