#include "service_build/backend_reads.hpp"

#include <gtest/gtest.h>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/backend/registry.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/exec/service_backends.hpp>
#include <vorel/odata/engine_entry.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EdmKind;
using ir::Value;

catalog::CatalogProperty property(std::string_view name, EdmKind kind) {
  return catalog::CatalogProperty{.name = ir::SharedText(name), .type = catalog::EdmType::of(kind)};
}

// Orders(Id; CustomerId, Total) in the memory database "main", read through the execution layer.
struct MemoryService {
  std::shared_ptr<backend::OpenedDatabase> database;
  std::shared_ptr<const odata::ODataEngine> engine;

  explicit MemoryService(std::uint64_t page_size) {
    backend::register_backend(backend::memory_backend_registration());
    const backend::BackendRegistry registry = backend::build_backend_registry();
    auto provider = registry.lookup("memory");
    const auto int64 = catalog::EdmType::of(EdmKind::int64);
    const std::vector<backend::TableLayout> tables = {
        {.name = "orders",
         .columns = {{.property = "Id", .name = "Id", .type = int64, .nullable = false},
                     {.property = "CustomerId", .name = "CustomerId", .type = int64},
                     {.property = "Total", .name = "Total", .type = int64}},
         .primary_key = {"Id"}}};
    backend::TableSeed seeds;
    for (std::int64_t id = 1; id <= 7; ++id) {
      seeds[{.name = "orders"}].push_back({Value::int64(id), Value::int64(id % 3), Value::int64(10 * (id % 4))});
    }
    const config::DatabaseSection section{.kind = "memory"};
    database = *(*provider)->open(backend::OpenRequest{.database = "main", .section = &section, .tables = tables, .seeds = &seeds});
    const backend::SetBinding sets[] = {{ir::SourceRef{ir::SharedText("Orders"), ir::SharedText("main")}, "orders"}};
    auto backends = std::make_shared<exec::ServiceBackends>();
    backends->add("main", *database->bind(sets));

    auto orders = catalog::EntitySet::make(ir::SharedText("Orders"), ir::SharedText("main"));
    orders.properties = {property("Id", EdmKind::int64), property("CustomerId", EdmKind::int64),
                         property("Total", EdmKind::int64)};
    orders.properties[0].nullable = false;
    orders.keys = {ir::SharedText("Id")};
    orders.page_size = page_size;
    auto created = odata::ODataEngine::create(odata::EngineSettings{.service_root = "http://h/s"},
                                              catalog::ServiceCatalog().with_set(std::move(orders)));
    auto reads = std::make_shared<BackendReads>();
    reads->bind(std::move(backends));
    created->attach_read_execution(odata::make_read_execution(std::move(reads)));
    engine = odata::ODataEngine::into_shared(std::move(*created));
  }

  odata::EngineResponse get(std::string target) const {
    return odata::handle(*engine, odata::EngineRequest{.target = std::move(target)});
  }
};

TEST(BackendReads, AnswersReadsFromTheMemoryBackendThroughTheExecutionLayer) {
  const MemoryService service(100);
  struct Case { std::string target; std::string_view body; };
  const Case cases[] = {
      {"/Orders?$filter=Total%20ge%2020&$orderby=Total%20desc,Id&$select=Id,Total",
       R"~({"@odata.context":"http://h/s/$metadata#Orders(Id,Total)","value":[{"Id":3,"Total":30},{"Id":7,"Total":30},)~"
       R"~({"Id":2,"Total":20},{"Id":6,"Total":20}]})~"},
      {"/Orders(5)?$format=application/json;odata.metadata=none", R"~({"Id":5,"CustomerId":2,"Total":10})~"},
      {"/Orders/$count?$filter=CustomerId%20eq%201", "3"},
      {"/Orders?$top=2&$count=true&$select=Id&$format=application/json;odata.metadata=none",
       R"~({"value":[{"Id":1},{"Id":2}],"@odata.count":7})~"},
  };
  for (const auto& [target, body] : cases) {
    SCOPED_TRACE(target);
    const auto response = service.get(target);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, body);
  }
  EXPECT_EQ(service.get("/Orders(99)").status, 404);
}

TEST(BackendReads, AnswersReadsOfADatabaseNotReachedYetWith503) {
  auto orders = catalog::EntitySet::make(ir::SharedText("Orders"), ir::SharedText("main"));
  orders.properties = {property("Id", EdmKind::int64)};
  orders.properties[0].nullable = false;
  orders.keys = {ir::SharedText("Id")};
  auto created = odata::ODataEngine::create(odata::EngineSettings{.service_root = "http://h/s"},
                                            catalog::ServiceCatalog().with_set(std::move(orders)));
  auto reads = std::make_shared<BackendReads>();
  created->attach_read_execution(odata::make_read_execution(reads));
  const auto engine = odata::ODataEngine::into_shared(std::move(*created));
  // Before the databases are open, and once they are but this one was not reached.
  EXPECT_EQ(odata::handle(*engine, odata::EngineRequest{.target = "/Orders"}).status, 503);
  reads->bind(std::make_shared<exec::ServiceBackends>());
  const auto response = odata::handle(*engine, odata::EngineRequest{.target = "/Orders"});
  EXPECT_EQ(response.status, 503) << response.body;
}

TEST(BackendReads, PagesWithNextLinksAcrossTheExecutionLayer) {
  const MemoryService service(3);
  std::string target = "/Orders?$orderby=Total%20desc,Id&$select=Id";
  std::string ids;
  int pages = 0;
  while (pages < 10) {
    const auto response = service.get(target);
    ASSERT_EQ(response.status, 200) << response.body;
    ++pages;
    for (std::size_t at = response.body.find("\"Id\":"); at != std::string::npos; at = response.body.find("\"Id\":", at + 1)) {
      ids += response.body.substr(at + 5, 1);
    }
    const auto link = response.body.find("\"@odata.nextLink\":\"http://h/s");
    if (link == std::string::npos) break;
    const auto start = link + std::string_view("\"@odata.nextLink\":\"http://h/s").size();
    target = response.body.substr(start, response.body.find('"', start) - start);
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(ids, "3726154");  // Total 30, 30, 20, 20, 10, 10, 0
}

}  // namespace
}  // namespace vorel::server::service_build
