#pragma once
// A small service whose reads run on an in-memory store:
//   Orders(ID Int64; Name String), tagged by Name, -> Lines (many)
//   Lines(OrderId Int64, LineNo Int64; Qty Int64)
//   Codes(Code String; Label String) -> Orders named by the label (many)
#include <memory>

#include <vorel/backend/store_backend.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/read_executor.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

#include "test_catalog.hpp"

namespace vorel::odata::testing {

using catalog::EdmKind;

// Runs every lowered plan on an in-memory store whose sources can run anything.
class MemoryRunner final : public ReadRunner {
 public:
  explicit MemoryRunner(residual::MemStore store) : store_(std::move(store)) {}
  std::unique_ptr<planner::SourceResolver> source_resolver(const ODataEngine&) const override {
    return std::make_unique<Everything>();
  }
  std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const ODataEngine&, const LoweredRead& read, const planner::PlannedQuery&, const ExecContext&) const override {
    auto stream = store_.run(read.plan, read.root, residual::ResidualRequest{});
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<residual::RowStream>(std::move(*stream));
  }

 private:
  class Everything final : public planner::SourceResolver {
   public:
    planner::CapabilitiesRef resolve(const planner::SourceKey&) override {
      return backend::shared_residual_capabilities();
    }
  };
  residual::MemStore store_;
};

// Orders(ID; Name) tagged by Name -> Lines(OrderId, LineNo; Qty); Codes(Code; Label) -> Orders
// whose Name is the label.
inline catalog::ServiceCatalog memory_catalog() {
  auto orders = keyed_set("Orders", {property("ID", EdmKind::int64), property("Name", EdmKind::string)})
                    .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true);
  orders.etag = catalog::EtagMode{.kind = catalog::EtagMode::Kind::columns, .columns = {ir::SharedText("Name")}};
  auto lines = keyed_set(
      "Lines", {property("OrderId", EdmKind::int64), property("LineNo", EdmKind::int64), property("Qty", EdmKind::int64)}, 2);
  auto codes = keyed_set("Codes", {property("Code", EdmKind::string), property("Label", EdmKind::string)})
                   .with_navigation("Orders", "Orders", {{"Label", "Name"}}, true);
  auto catalog =
      catalog::ServiceCatalog().with_set(std::move(orders)).with_set(std::move(lines)).with_set(std::move(codes));
  return std::move(*catalog::ServiceCatalog::resolve(std::move(catalog)));
}

inline residual::MemTable memory_table(const catalog::ServiceCatalog& catalog, std::string_view set_name, std::vector<residual::Row> rows) {
  const auto& set = *catalog::find_entity_set_by_name(catalog.sets(), set_name);
  std::vector<residual::MemColumn> columns;
  for (const auto& column : set.properties) {
    columns.push_back({column.name, ir::IrType::of(column.type.scalar_type()), std::nullopt, column.nullable});
  }
  return *residual::MemTable::load_rows(residual::MemTable(std::move(columns), set.keys), rows);
}

inline std::shared_ptr<const ODataEngine> memory_engine(EngineLimits limits = {},
                                                       std::shared_ptr<observe::ShapeTable> plan_shapes = nullptr) {
  auto catalog = memory_catalog();
  residual::MemStore store;
  const auto main = [](std::string_view set) { return ir::SourceRef{ir::SharedText(set), ir::SharedText("main")}; };
  store.put_table(main("Orders"), memory_table(catalog, "Orders",
                                        {{ir::Value::int64(1), ir::Value::string("Al")},
                                         {ir::Value::int64(2), ir::Value::string("Bo")},
                                         {ir::Value::int64(3), ir::Value::string("Cy")}}));
  store.put_table(main("Lines"), memory_table(catalog, "Lines",
                                       {{ir::Value::int64(1), ir::Value::int64(1), ir::Value::int64(4)},
                                        {ir::Value::int64(1), ir::Value::int64(2), ir::Value::int64(6)},
                                        {ir::Value::int64(2), ir::Value::int64(1), ir::Value::int64(9)}}));
  const auto code = [](std::string_view key, std::string_view label) -> residual::Row {
    return {ir::Value::string(key), ir::Value::string(label)};
  };
  store.put_table(main("Codes"), memory_table(catalog, "Codes",
                                        {code("a b", "Al"), code("x?y", "Bo"), code("p%q/r", "Cy"), code("it's", "Al")}));
  auto engine = ODataEngine::create(
      EngineSettings{.service_root = "https://h/s", .default_collation = ir::Collation{}, .limits = limits,
                     .plan_shapes = std::move(plan_shapes)},
      std::move(catalog));
  engine->attach_read_execution(make_read_execution(std::make_shared<MemoryRunner>(std::move(store))));
  return ODataEngine::into_shared(std::move(*engine));
}

}  // namespace vorel::odata::testing
