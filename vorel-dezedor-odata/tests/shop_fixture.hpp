#pragma once
// A small shop served by an engine whose reads run on an in-memory store, with or without the
// prepared-read cache: Orders(ID; Name, Total, Salary readable by admins) -> Lines.
#include <memory>
#include <optional>
#include <string>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/read_executor.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

#include "test_catalog.hpp"

namespace vorel::odata::shop {

using catalog::EdmKind;
using catalog::EdmType;
using testing::property;

// Runs either the lowered plan or the planned root fragment on an in-memory store, so both
// places a kept read must carry the request's values are read.
class StoreRunner final : public ReadRunner {
 public:
  StoreRunner(residual::MemStore store, bool fragments) : store_(std::move(store)), fragments_(fragments) {}

  std::unique_ptr<planner::SourceResolver> source_resolver(const ODataEngine&) const override {
    return std::make_unique<Everything>();
  }
  std::uint64_t generation() const noexcept override { return generation_; }
  std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const ODataEngine&, const LoweredRead& read, const planner::PlannedQuery& planned,
      const ExecContext&) const override {
    if (time_out) return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
    const ir::Plan* plan = &read.plan;
    ir::PlanId root = read.root;
    if (fragments_) {
      if (planned.fragments.size() != 1) return std::unexpected(ir::ExecError(ir::ExecError::Internal{ir::SharedText("fragments")}));
      plan = &planned.fragments.front().plan;
      root = planned.fragments.front().root;
    }
    auto stream = store_.run(*plan, root, residual::ResidualRequest{});
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<residual::RowStream>(std::move(*stream));
  }

  std::uint64_t generation_ = 1;
  bool time_out = false;  // every read times out

 private:
  class Everything final : public planner::SourceResolver {
   public:
    planner::CapabilitiesRef resolve(const planner::SourceKey&) override {
      return std::make_shared<const planner::BackendCapabilities>(planner::residual_capabilities());
    }
  };
  residual::MemStore store_;
  bool fragments_;
};

inline catalog::ServiceCatalog shop() {
  auto orders = testing::keyed_set("Orders", {property("ID", EdmKind::int64),
                                              catalog::CatalogProperty{.name = ir::SharedText("Name"), .type = EdmType::of(EdmKind::string)},
                                              catalog::CatalogProperty{.name = ir::SharedText("Total"), .type = EdmType::decimal(10, 2)},
                                              catalog::CatalogProperty{.name = ir::SharedText("Salary"), .type = EdmType::of(EdmKind::int32)}})
                    .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true);
  orders.etag = catalog::EtagMode{.kind = catalog::EtagMode::Kind::columns, .columns = {ir::SharedText("Total")}};
  auto lines = testing::keyed_set("Lines", {property("OrderId", EdmKind::int64), property("LineNo", EdmKind::int32),
                                            property("Qty", EdmKind::int32)},
                                  2);
  auto salary = std::make_shared<catalog::SetAccessPolicy>();
  salary->undeclared.clear();
  salary->fields["Salary"].read_roles.roles = {ir::SharedText("admin")};
  auto catalog = catalog::ServiceCatalog()
                     .with_set(std::move(orders))
                     .with_set(std::move(lines))
                     .with_access_policy(ir::SharedText("Orders"), salary);
  return std::move(*catalog::ServiceCatalog::resolve(std::move(catalog)));
}

inline residual::MemStore shop_store(const catalog::ServiceCatalog& catalog, std::int64_t rows = 8) {
  residual::MemStore store;
  auto put = [&](std::string_view name, std::vector<residual::Row> rows) {
    const auto& set = *catalog::find_entity_set_by_name(catalog.sets(), name);
    std::vector<residual::MemColumn> columns;
    for (const auto& column : set.properties) {
      columns.push_back({column.name, ir::IrType::of(column.type.scalar_type()), std::nullopt, column.nullable});
    }
    store.put_table(ir::SourceRef{ir::SharedText(name), ir::SharedText("main")},
                    *residual::MemTable::load_rows(residual::MemTable(std::move(columns), set.keys), rows));
  };
  const char* names[] = {"Cy", "Al", "Bo", "it's", "Al", "bo", "Di", "Al"};
  std::vector<residual::Row> orders;
  for (std::int64_t id = 1; id <= rows; ++id) {
    const std::string total = std::to_string(10 + id % 4) + "." + std::to_string(id) + "5";
    orders.push_back({ir::Value::int64(id), ir::Value::string(names[(id - 1) % 8]),
                      ir::Value::decimal(*ir::decimal_from_str(total)), ir::Value::int64(1000 * id)});
  }
  put("Orders", std::move(orders));
  std::vector<residual::Row> lines;
  for (std::int64_t order = 1; order <= 4; ++order) {
    for (std::int64_t line = 1; line <= order; ++line) {
      lines.push_back({ir::Value::int64(order), ir::Value::int64(line), ir::Value::int64(order * 10 + line)});
    }
  }
  put("Lines", std::move(lines));
  return store;
}

struct Served {
  std::shared_ptr<StoreRunner> runner;
  std::shared_ptr<const ReadExecution> reads;
  std::shared_ptr<const ODataEngine> engine;
};

inline Served serve(std::size_t capacity, bool fragments = false, std::uint64_t page_size = 4, std::int64_t rows = 8) {
  auto catalog = shop();
  Served served;
  served.runner = std::make_shared<StoreRunner>(shop_store(catalog, rows), fragments);
  auto engine = ODataEngine::create(EngineSettings{.service_root = "https://h/s", .max_page_size = page_size,
                                                   .default_collation = ir::Collation{}},
                                    std::move(catalog));
  served.reads = make_read_execution(served.runner, capacity);
  engine->attach_read_execution(served.reads);
  served.engine = ODataEngine::into_shared(std::move(*engine));
  return served;
}

inline EngineResponse get(const Served& served, const std::string& target, std::optional<Caller> caller = std::nullopt,
                   RequestFacts scope = {}) {
  EngineRequest request{.caller = std::move(caller), .target = target, .scope = std::move(scope)};
  return handle(*served.engine, request);
}

}  // namespace vorel::odata::shop
