#include <vorel/odata/read_executor.hpp>

#include <algorithm>

#include <gtest/gtest.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/page_token.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using testing::property;

// Runs the whole lowered plan on an in-memory store whose every source can run anything.
class MemoryRunner final : public ReadRunner {
 public:
  explicit MemoryRunner(residual::MemStore store) : store_(std::move(store)) {}

  bool continues_after_cursor(const ODataEngine&, std::string_view) const override { return cursors; }

  std::unique_ptr<planner::SourceResolver> source_resolver(const ODataEngine&) const override {
    return std::make_unique<EverythingResolver>();
  }
  std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const ODataEngine&, const LoweredRead& read, const planner::PlannedQuery&, const ExecContext&) const override {
    ++runs;
    auto stream = store_.run(read.plan, read.root, residual::ResidualRequest{});
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<residual::RowStream>(std::move(*stream));
  }

  mutable int runs = 0;
  bool cursors = false;

 private:
  class EverythingResolver final : public planner::SourceResolver {
   public:
    planner::CapabilitiesRef resolve(const planner::SourceKey&) override {
      return std::make_shared<const planner::BackendCapabilities>(planner::residual_capabilities());
    }
  };
  residual::MemStore store_;
};

catalog::CatalogProperty nullable(std::string_view name, EdmType type) {
  return catalog::CatalogProperty{.name = ir::SharedText(name), .type = type};
}

// Orders(ID; Name, Total, Salary) -> Lines, Secret; Lines(OrderId, LineNo; Qty);
// Secrets(ID; Value) readable by auditors; Closed(ID) readable by nobody; Events(Seq; Label)
// paged by its keyset column.
catalog::ServiceCatalog read_catalog(std::uint64_t page_size) {
  auto orders = testing::keyed_set("Orders", {property("ID", EdmKind::int64), nullable("Name", EdmType::of(EdmKind::string)),
                                              nullable("Total", EdmType::decimal(10, 2)),
                                              nullable("Salary", EdmType::of(EdmKind::int32))})
                    .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true)
                    .with_navigation("Secret", "Secrets", {{"ID", "ID"}}, false);
  orders.page_size = page_size;
  orders.etag = catalog::EtagMode{.kind = catalog::EtagMode::Kind::columns, .columns = {ir::SharedText("Total")}};
  auto lines = testing::keyed_set("Lines", {property("OrderId", EdmKind::int64), property("LineNo", EdmKind::int32),
                                            property("Qty", EdmKind::int32)},
                                  2);
  auto secrets = testing::keyed_set("Secrets", {property("ID", EdmKind::int64), property("Value", EdmKind::string)});
  auto closed = testing::keyed_set("Closed", {property("ID", EdmKind::int64)});
  auto events = testing::keyed_set("Events", {property("Seq", EdmKind::int64), property("Label", EdmKind::string)});
  events.keyset_ordering = ir::SharedText("Seq");
  events.page_size = page_size;
  events.refused_options = {catalog::QueryOptionKind::count, catalog::QueryOptionKind::search};
  auto employees = testing::keyed_set("Employees", {property("ID", EdmKind::int64), nullable("ManagerId", EdmType::of(EdmKind::int64))})
                       .with_navigation("Reports", "Employees", {{"ID", "ManagerId"}}, true)
                       .with_navigation("Manager", "Employees", {{"ManagerId", "ID"}}, false);

  auto salary_policy = std::make_shared<catalog::SetAccessPolicy>();
  salary_policy->undeclared.clear();
  salary_policy->fields["Salary"].read_roles.roles = {ir::SharedText("admin")};
  auto auditors = std::make_shared<catalog::SetAccessPolicy>();
  auditors->undeclared.clear();
  auditors->read.roles = {ir::SharedText("auditor")};
  auto nobody = std::make_shared<catalog::SetAccessPolicy>();  // every kind undeclared: a closed service

  auto catalog = catalog::ServiceCatalog()
                     .with_set(std::move(orders))
                     .with_set(std::move(lines))
                     .with_set(std::move(secrets))
                     .with_set(std::move(closed))
                     .with_set(std::move(events))
                     .with_set(std::move(employees))
                     .with_access_policy(ir::SharedText("Orders"), salary_policy)
                     .with_access_policy(ir::SharedText("Secrets"), auditors)
                     .with_access_policy(ir::SharedText("Closed"), nobody);
  return std::move(*catalog::ServiceCatalog::resolve(std::move(catalog)));
}

residual::MemTable table(const catalog::ServiceCatalog& catalog, std::string_view set_name, std::vector<residual::Row> rows) {
  const auto& set = *catalog::find_entity_set_by_name(catalog.sets(), set_name);
  std::vector<residual::MemColumn> columns;
  for (const auto& column : set.properties) {
    columns.push_back({column.name, ir::IrType::of(column.type.scalar_type()), std::nullopt, column.nullable});
  }
  return *residual::MemTable::load_rows(residual::MemTable(std::move(columns), set.keys), rows);
}

ir::Value money(std::string_view text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

residual::MemStore read_store(const catalog::ServiceCatalog& catalog) {
  residual::MemStore store;
  auto put = [&](std::string_view set, std::vector<residual::Row> rows) {
    store.put_table(ir::SourceRef{ir::SharedText(set), ir::SharedText("main")}, table(catalog, set, std::move(rows)));
  };
  const char* names[] = {"Cy", "Al", "Bo", "Al", "Cy", "Bo", "Al", "Di"};
  std::vector<residual::Row> orders;
  for (std::int64_t id = 1; id <= 8; ++id) {
    orders.push_back({ir::Value::int64(id), ir::Value::string(names[id - 1]), money(std::to_string(10 + id % 3) + ".50"),
                      ir::Value::int64(1000 * id)});
  }
  put("Orders", std::move(orders));
  put("Lines", {{ir::Value::int64(1), ir::Value::int64(1), ir::Value::int64(4)},
                {ir::Value::int64(1), ir::Value::int64(2), ir::Value::int64(6)}});
  put("Secrets", {{ir::Value::int64(1), ir::Value::string("s")}});
  put("Closed", {{ir::Value::int64(1)}});
  std::vector<residual::Row> events;
  for (std::int64_t seq = 1; seq <= 7; ++seq) events.push_back({ir::Value::int64(seq * 10), ir::Value::string("e")});
  put("Events", std::move(events));
  put("Employees", {{ir::Value::int64(1), ir::Value::null()},
                    {ir::Value::int64(2), ir::Value::int64(1)},
                    {ir::Value::int64(3), ir::Value::int64(2)},
                    {ir::Value::int64(4), ir::Value::int64(3)}});
  return store;
}

struct Service {
  std::shared_ptr<MemoryRunner> runner;
  std::shared_ptr<const ODataEngine> engine;
};

Service service(std::uint64_t page_size = 3, bool with_runner = true) {
  auto catalog = read_catalog(page_size);
  Service built;
  if (with_runner) built.runner = std::make_shared<MemoryRunner>(read_store(catalog));
  auto engine = ODataEngine::create(EngineSettings{.service_root = "https://h/s", .default_collation = ir::Collation{}},
                                    std::move(catalog));
  engine->attach_read_execution(make_read_execution(built.runner));
  built.engine = ODataEngine::into_shared(std::move(*engine));
  return built;
}

EngineResponse get(const Service& service, std::string target, std::optional<Caller> caller = std::nullopt,
                   std::optional<std::string> if_none_match = std::nullopt) {
  EngineRequest request{.caller = std::move(caller), .target = std::move(target)};
  request.if_none_match = std::move(if_none_match);
  return handle(*service.engine, request);
}

Caller with_roles(std::vector<std::string> roles) { return Caller{.user_id = "u", .roles = std::move(roles)}; }

std::string header(const EngineResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(ReadExecutor, AnswersGoldenBodiesForEachContextForm) {
  const auto served = service(100);
  struct Case { std::string target; std::string_view body; };
  const Case cases[] = {
      {"/Orders?$top=2&$select=ID,Name",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(ID,Name)","value":[{"@odata.etag":"W/\"11.5\"","ID":1,"Name":"Cy"},)~"
       R"~({"@odata.etag":"W/\"12.5\"","ID":2,"Name":"Al"}]})~"},
      {"/Orders(1)?$select=Name",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(Name,ID)/$entity","@odata.etag":"W/\"11.5\"","Name":"Cy","ID":1})~"},
      {"/Orders(1)/Name", R"~({"@odata.context":"https://h/s/$metadata#Orders(1)/Name","value":"Cy"})~"},
      {"/Orders(1)/Lines?$select=LineNo&$count=true&$format=application/json;odata.metadata=none",
       R"~({"value":[{"LineNo":1,"OrderId":1},{"LineNo":2,"OrderId":1}],"@odata.count":2})~"},
      {"/Orders(1)?$select=ID&$expand=Lines($select=Qty;$count=true)&$format=application/json;odata.metadata=full",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(ID,Lines(Qty,OrderId,LineNo))/$entity",)~"
       R"~("@odata.id":"https://h/s/Orders(1)","@odata.etag":"W/\"11.5\"","@odata.editLink":"https://h/s/Orders(1)",)~"
       R"~("ID@odata.type":"#Int64","ID":1,"Secret@odata.navigationLink":"https://h/s/Orders(1)/Secret",)~"
       R"~("Lines@odata.count":2,"Lines":[{"@odata.id":"https://h/s/Lines(OrderId=1,LineNo=1)",)~"
       R"~("@odata.editLink":"https://h/s/Lines(OrderId=1,LineNo=1)","Qty@odata.type":"#Int32","Qty":4,)~"
       R"~("OrderId@odata.type":"#Int64","OrderId":1,"LineNo@odata.type":"#Int32","LineNo":1},)~"
       R"~({"@odata.id":"https://h/s/Lines(OrderId=1,LineNo=2)","@odata.editLink":"https://h/s/Lines(OrderId=1,LineNo=2)",)~"
       R"~("Qty@odata.type":"#Int32","Qty":6,"OrderId@odata.type":"#Int64","OrderId":1,"LineNo@odata.type":"#Int32","LineNo":2}]})~"},
      {"/Orders/$count?$filter=Name%20eq%20'Al'", "3"},
      {"/Orders(2)/Name/$value", "Al"},
  };
  for (const auto& [target, body] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, body);
  }
}

// Follows next links from `target` and returns the IDs read, page by page.
std::vector<std::int64_t> read_all_pages(const Service& served, std::string target, std::string_view key,
                                         std::size_t& pages) {
  std::vector<std::int64_t> ids;
  pages = 0;
  while (true) {
    const auto response = get(served, target);
    EXPECT_EQ(response.status, 200) << target << " " << response.body;
    if (response.status != 200) return ids;
    ++pages;
    auto json = platform::parse_json(response.body);
    for (const auto& entity : *json->find("value")->if_array()) {
      ids.push_back(*entity.find(key)->as_int64());
    }
    const auto* link = json->find("@odata.nextLink");
    if (link == nullptr) return ids;
    target = link->if_string()->substr(std::string_view("https://h/s").size());
    if (pages > 20) return ids;
  }
}

TEST(ReadExecutor, PagesAcrossSeveralPagesAsTheUnpagedReadOrdersTheRows) {
  const auto paged = service(3);
  const auto unpaged = service(1000);
  const std::string_view queries[] = {
      "/Orders?$orderby=Name%20desc,Total",
      "/Orders?$orderby=Name,Total%20desc,ID%20desc&$filter=ID%20ne%204",
      "/Orders?$orderby=Total%20desc&$top=7",
      "/Events",
      "/Events?$orderby=Seq%20desc",
      "/Events?$orderby=Seq%20DESC&$filter=Seq%20ne%2030",
  };
  for (const auto query : queries) {
    SCOPED_TRACE(query);
    const std::string_view key = query.starts_with("/Events") ? "Seq" : "ID";
    std::size_t pages = 0;
    std::size_t one_page = 0;
    const auto expected = read_all_pages(unpaged, std::string(query), key, one_page);
    const auto read = read_all_pages(paged, std::string(query), key, pages);
    EXPECT_EQ(one_page, 1u);
    EXPECT_GE(pages, 2u);
    EXPECT_EQ(read, expected);
  }
}

TEST(ReadExecutor, PagesByKeyCursorsWhereTheBackendContinuesAfterOne) {
  auto paged = service(3);
  paged.runner->cursors = true;
  const auto unpaged = service(1000);
  for (const std::string_view query : {"/Orders", "/Orders?$filter=Name%20ne%20'Bo'", "/Orders?$top=5"}) {
    SCOPED_TRACE(query);
    std::size_t pages = 0;
    std::size_t one = 0;
    const auto first = get(paged, std::string(query));
    auto json = platform::parse_json(first.body);
    const auto* link = json->find("@odata.nextLink");
    ASSERT_NE(link, nullptr) << first.body;
    const std::string token = link->if_string()->substr(link->if_string()->find("$skiptoken=") + 11);
    EXPECT_TRUE(decode_page_token(token)->starts_with("3.")) << *decode_page_token(token);
    EXPECT_EQ(read_all_pages(paged, std::string(query), "ID", pages), read_all_pages(unpaged, std::string(query), "ID", one));
    EXPECT_GE(pages, 2u);
  }
}

TEST(ReadExecutor, PlacesTheCountByTheStreamingConventionAndAppliesThePageSizePreference) {
  const auto served = service(1000);
  EngineRequest request{.target = "/Orders?$count=true&$top=1&$select=ID"};
  request.accept = "application/json;odata.streaming=true;odata.metadata=none";
  auto response = handle(*served.engine, request);
  EXPECT_EQ(response.body, R"~({"@odata.count":8,"value":[{"ID":1}]})~");
  request.accept = "application/json;odata.metadata=none";
  response = handle(*served.engine, request);
  EXPECT_EQ(response.body, R"~({"value":[{"ID":1}],"@odata.count":8})~");

  request.target = "/Orders?$select=ID";
  request.prefer = "odata.maxpagesize=2";
  response = handle(*served.engine, request);
  EXPECT_EQ(header(response, "Preference-Applied"), "odata.maxpagesize=2");
  auto json = platform::parse_json(response.body);
  EXPECT_EQ(json->find("value")->if_array()->size(), 2u);
  EXPECT_NE(json->find("@odata.nextLink"), nullptr);
}

TEST(ReadExecutor, ACallFormNamesTheCollectionAndContinuesTheCallInNextLinks) {
  const auto served = service(3);
  EngineRequest request{.target = "/Orders?$orderby=Name&$select=ID"};
  request.call_form = CallForm{"https://h/s/$metadata#Collection(Demo.Row)", "https://h/s/Rows()"};
  auto response = handle(*served.engine, request);
  auto json = platform::parse_json(response.body);
  ASSERT_TRUE(json.has_value()) << response.body;
  EXPECT_EQ(*json->find("@odata.context")->if_string(), "https://h/s/$metadata#Collection(Demo.Row)");
  const std::string link = *json->find("@odata.nextLink")->if_string();
  EXPECT_TRUE(link.starts_with("https://h/s/Rows()?$orderby=Name&$select=ID&$skiptoken=")) << link;
  // The call is read again as the same rewritten request, so the token belongs to it.
  request.target = "/Orders?" + link.substr(link.find('?') + 1);
  response = handle(*served.engine, request);
  EXPECT_EQ(response.status, 200) << response.body;
  request.accept = "application/json;odata.streaming=true";
  request.target = "/Orders?$orderby=Name&$select=ID&$count=true";
  response = handle(*served.engine, request);
  EXPECT_NE(response.body.find(R"~("@odata.context":"https://h/s/$metadata#Collection(Demo.Row)","@odata.count":8)~"),
            std::string::npos)
      << response.body;
}

TEST(ReadExecutor, RefusesAPageTokenThatDoesNotBelongToTheRequest) {
  const auto served = service(3);
  const auto first = get(served, "/Orders?$orderby=Name");
  auto json = platform::parse_json(first.body);
  const std::string link(json->find("@odata.nextLink")->if_string()->substr(std::string_view("https://h/s").size()));
  EXPECT_EQ(get(served, link).status, 200);
  const std::string token = link.substr(link.find("$skiptoken=") + 11);
  std::string edited = *decode_page_token(token);
  edited[2] = '0';  // "1.3.-." becomes "1.0.-."
  const std::string_view bad[] = {
      "/Orders?$orderby=Name%20desc&$skiptoken=",  // another query
      "/Customers?$orderby=Name&$skiptoken=",       // another path
  };
  for (const auto prefix : bad) {
    const auto response = get(served, std::string(prefix) + token);
    EXPECT_NE(response.status, 200) << prefix;
  }
  auto refused = get(served, "/Orders?$orderby=Name&$skiptoken=" + catalog::base64url_encode(edited));
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("$skiptoken is not valid for this request"), std::string::npos);
  refused = get(served, "/Events?$skiptoken=" + token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("this set requires a keyset $skiptoken"), std::string::npos);
}

TEST(ReadExecutor, AnswersAMatchingIfNoneMatchWith304) {
  const auto served = service();
  const auto first = get(served, "/Orders(1)");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(header(first, "ETag"), R"~(W/"11.5")~");
  const auto again = get(served, "/Orders(1)", std::nullopt, R"~(W/"11.5")~");
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());
  EXPECT_EQ(header(again, "ETag"), R"~(W/"11.5")~");
  EXPECT_EQ(header(again, "Content-Type"), "");
  EXPECT_EQ(get(served, "/Orders(1)", std::nullopt, R"~(W/"12.5")~").status, 200);
  EXPECT_EQ(get(served, "/Orders(1)", std::nullopt, "*").status, 304);
}

TEST(ReadExecutor, EnforcesSetAndFieldGrants) {
  const auto served = service();
  struct Case { std::string target; std::optional<Caller> caller; std::uint16_t status; std::string message; };
  const std::string salary = "the field `Salary` of `Orders` may not be read by this caller, so it cannot be used in ";
  const Case cases[] = {
      {"/Closed", with_roles({"admin", "auditor"}), 403, "the caller may not read `Closed`"},
      {"/Secrets", std::nullopt, 403, "the caller may not read `Secrets`"},
      {"/Secrets", with_roles({"reader"}), 403, "the caller may not read `Secrets`"},
      {"/Secrets", with_roles({"auditor"}), 200, ""},
      {"/Orders?$expand=Secret", with_roles({"reader"}), 403, "the caller may not read `Secrets`"},
      {"/Orders(1)/Secret", std::nullopt, 403, "the caller may not read `Secrets`"},
      {"/Orders?$filter=Salary%20gt%200", std::nullopt, 403, salary + "a filter"},
      {"/Orders?$orderby=Salary", with_roles({"reader"}), 403, salary + "a sort"},
      {"/Orders?$select=ID,Salary", std::nullopt, 403, salary + "$select"},
      {"/Orders(1)/Salary", std::nullopt, 403, salary + "a property path"},
      {"/Orders(1)/Lines?$filter=Qty%20gt%200", std::nullopt, 200, ""},
      {"/Orders?$filter=Salary%20gt%200", with_roles({"admin"}), 200, ""},
  };
  for (const auto& [target, caller, status, message] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target, caller);
    EXPECT_EQ(response.status, status) << response.body;
    if (!message.empty()) {
      EXPECT_NE(response.body.find(message), std::string::npos) << response.body;
    }
  }
  EXPECT_EQ(get(served, "/Orders(1)").body.find("Salary"), std::string::npos);
  EXPECT_NE(get(served, "/Orders(1)", with_roles({"admin"})).body.find(R"~("Salary":1000)~"), std::string::npos);
}

TEST(ReadExecutor, AuthorisesAQueryBodyLikeTheUrlForm) {
  const auto served = service();
  EngineRequest request{.target = "/Orders/$query", .method = EngineMethod::post};
  request.body = "$filter=Salary%20gt%200";
  request.content_type = "text/plain";
  const auto refused = handle(*served.engine, request);
  EXPECT_EQ(refused.status, 403) << refused.body;
  request.target = "/Secrets/$query";
  request.body = "$top=1";
  EXPECT_EQ(handle(*served.engine, request).status, 403);
  request.caller = with_roles({"auditor"});
  EXPECT_EQ(handle(*served.engine, request).status, 200);
}

TEST(ReadExecutor, RefusesOptionsAResourceDoesNotTake) {
  const auto served = service();
  struct Case { std::string target; std::uint16_t status; std::string_view message; };
  const Case cases[] = {
      {"/Orders(1)?$top=1", 400, "$top does not apply to a single entity"},
      {"/Orders(1)?$skiptoken=abc", 400, "$skiptoken does not apply to a single entity"},
      {"/Orders(1)/Name?$filter=ID%20eq%201", 400, "$filter does not apply to a property"},
      {"/Orders(9)", 404, "no entity of `Orders` has the requested key"},
      {"/Orders?$format=xml", 406, "this service produces application/json, not `xml`"},
      {"/Orders?$skiptoken=abc&$top=1", 400, "$skiptoken must not be combined with $skip or $top"},
      {"/$entity", 400, "$entity needs $id, the entity's id"},
      {"/Events?$count=true", 400, "`Events` does not take $count (Capabilities.CountRestrictions"},
      {"/Events/$count", 400, "`Events` does not take $count"},
      {"/Events?$search=x", 400, "`Events` does not take $search"},
      {"/Orders?$search=x", 501, "$search"},
      {"/$entity?$id=http://elsewhere/Orders(1)", 404, "is not an entity of this service"},
  };
  for (const auto& [target, status, message] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target);
    EXPECT_EQ(response.status, status) << response.body;
    EXPECT_NE(response.body.find(std::string(message)), std::string::npos) << response.body;
  }
  EXPECT_EQ(get(served, "/Events?$count=false").status, 200);
  const auto by_id = get(served, "/$entity?$id=Orders(2)&$select=Name");
  EXPECT_EQ(by_id.status, 200);
  EXPECT_NE(by_id.body.find(R"~("Name":"Al")~"), std::string::npos) << by_id.body;
}

TEST(ReadExecutor, UnfoldsLevelsAndStarWithinTheExpandLimit) {
  const auto served = service();
  struct Case { std::string target; std::uint16_t status; std::string_view text; };
  const Case cases[] = {
      {"/Employees(1)?$select=ID&$expand=Reports($levels=2;$select=ID)&$format=application/json;odata.metadata=none", 200,
       R"~({"ID":1,"Reports":[{"ID":2,"Reports":[{"ID":3}]}]})~"},
      {"/Employees(1)?$select=ID&$expand=Reports($levels=max;$select=ID)&$format=application/json;odata.metadata=none", 200,
       R"~({"ID":1,"Reports":[{"ID":2,"Reports":[{"ID":3,"Reports":[{"ID":4,"Reports":[]}]}]}]})~"},
      {"/Employees(2)?$select=ID&$expand=*&$format=application/json;odata.metadata=none", 200,
       R"~({"ID":2,"Reports":[{"ID":3,"ManagerId":2}],"Manager":{"ID":1,"ManagerId":null}})~"},
      {"/Orders?$expand=Lines($levels=2)", 400,
       "$levels on `Lines` is refused: it is not a recursive navigation (its target `Lines` is not `Orders`), so there "
       "is nothing to repeat"},
      {"/Employees?$expand=Reports($levels=9)", 400, "$levels=9 on `Reports` is deeper than the $expand limit of 8 levels"},
  };
  for (const auto& [target, status, text] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target);
    EXPECT_EQ(response.status, status) << response.body;
    if (status == 200) {
      EXPECT_EQ(response.body, text);
    } else {
      EXPECT_NE(response.body.find(std::string(text)), std::string::npos) << response.body;
    }
  }
}

TEST(ReadExecutor, ChecksAndPlansReadsWithoutARunnerButAnswers501) {
  const auto served = service(3, false);
  EXPECT_EQ(get(served, "/Orders").status, 501);
  EXPECT_EQ(get(served, "/Secrets").status, 403);
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

// Fails every read of Orders with a statement timeout.
class TimingOutRunner final : public ReadRunner {
 public:
  std::unique_ptr<planner::SourceResolver> source_resolver(const ODataEngine&) const override { return nullptr; }
  std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const ODataEngine&, const LoweredRead&, const planner::PlannedQuery&, const ExecContext&) const override {
    return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
  }
};

TEST(ReadExecutor, BlocksAShapeThatTimedOutForItsCaller) {
  auto engine = ODataEngine::create(EngineSettings{.service_root = "R", .default_collation = ir::Collation{}},
                                    read_catalog(1000));
  engine->attach_read_execution(make_read_execution(std::make_shared<TimingOutRunner>()));
  const auto shared = ODataEngine::into_shared(std::move(*engine));
  auto status = [&](std::string target, std::optional<Caller> caller) {
    return handle(*shared, EngineRequest{.caller = std::move(caller), .target = std::move(target)}).status;
  };
  EXPECT_EQ(status("/Orders?$filter=ID%20gt%201", with_roles({"a"})), 503);
  const auto blocked = handle(*shared, EngineRequest{.caller = with_roles({"a"}), .target = "/Orders?$filter=ID%20gt%205"});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(header(blocked, "Retry-After"), "300");
  EXPECT_EQ(status("/Orders?$filter=ID%20gt%201", std::nullopt), 503);
  EXPECT_EQ(status("/Orders?$filter=ID%20lt%201", with_roles({"a"})), 503);  // another shape
}

// Reads shaped by $apply and $compute, run on the store and written out.
TEST(ReadExecutor, AnswersTransformedAndComputedReads) {
  const auto served = service(100);
  struct Case {
    std::string target;
    std::string_view body;
  };
  const Case cases[] = {
      {"/Orders?$apply=groupby((Name),aggregate($count%20as%20N))",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(Name,N)","value":[{"@odata.id":null,"Name":"Al","N":3},)~"
       R"~({"@odata.id":null,"Name":"Bo","N":2},{"@odata.id":null,"Name":"Cy","N":2},{"@odata.id":null,"Name":"Di","N":1}]})~"},
      // The grand total first, then each name's total: a rolled-up column is left out of its row.
      {"/Orders?$apply=groupby((rollup($all,Name,Total)),aggregate(ID%20with%20max%20as%20M))&$top=3",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(Name,Total,M)","value":[{"@odata.id":null,"M":8},)~"
       R"~({"@odata.id":null,"Name":"Al","M":7},{"@odata.id":null,"Name":"Al","Total":11.50,"M":7}]})~"},
      {"/Orders?$compute=ID%20mul%202%20as%20D&$select=D&$top=2",
       R"~({"@odata.context":"https://h/s/$metadata#Orders(D,ID)","value":[{"@odata.etag":"W/\"11.5\"","D":2,"ID":1},)~"
       R"~({"@odata.etag":"W/\"12.5\"","D":4,"ID":2}]})~"},
      // The rows keep the order of $apply; $compute adds to each.
      {"/Orders?$apply=filter(ID%20le%203)/orderby(Name)&$compute=ID%20mul%202%20as%20D",
       R"~({"@odata.context":"https://h/s/$metadata#Orders","value":[)~"
       R"~({"@odata.etag":"W/\"12.5\"","ID":2,"Name":"Al","Total":12.50,"D":4},)~"
       R"~({"@odata.etag":"W/\"10.5\"","ID":3,"Name":"Bo","Total":10.50,"D":6},)~"
       R"~({"@odata.etag":"W/\"11.5\"","ID":1,"Name":"Cy","Total":11.50,"D":2}]})~"},
      {"/Orders/$count?$apply=groupby((Name))", "4"},
  };
  for (const auto& [target, body] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, body);
  }
}

}  // namespace
}  // namespace vorel::odata
namespace vorel::odata {
namespace {

// A field the caller may not read stays hidden however $apply or $compute would reach it.
TEST(ReadExecutor, EnforcesFieldGrantsInsideApplyAndCompute) {
  const auto served = service(100);
  const std::string salary = "the field `Salary` of `Orders` may not be read by this caller, so it cannot be used in ";
  struct Case {
    std::string target;
    std::optional<Caller> caller;
    std::uint16_t status;
    std::string message;
  };
  const Case cases[] = {
      {"/Orders?$apply=filter(Salary%20gt%205000)", std::nullopt, 403, salary + "a filter"},
      {"/Orders?$apply=groupby((Salary))", std::nullopt, 403, salary + "a grouping"},
      {"/Orders?$apply=groupby((Name,rollup(Total,Salary)))", std::nullopt, 403, salary + "a grouping"},
      {"/Orders?$apply=aggregate(Salary%20with%20sum%20as%20S)", std::nullopt, 403, salary + "an aggregation"},
      {"/Orders?$apply=orderby(Salary%20desc)/top(1)", std::nullopt, 403, salary + "a sort"},
      {"/Orders?$compute=Salary%20as%20X", std::nullopt, 403, salary + "a calculation"},
      {"/Orders?$apply=compute(Salary%20add%201%20as%20X)/groupby((X))", std::nullopt, 403, salary + "a calculation"},
      {"/Orders?$expand=Lines($compute=Qty%20as%20Q)&$compute=Salary%20as%20X", with_roles({"reader"}), 403,
       salary + "a calculation"},
      {"/Orders?$apply=aggregate(Salary%20with%20sum%20as%20S)", with_roles({"admin"}), 200, ""},
      {"/Orders?$apply=groupby((Name),aggregate(Total%20with%20sum%20as%20S))&$compute=S%20mul%202%20as%20X",
       std::nullopt, 200, ""},
  };
  for (const auto& [target, caller, status, message] : cases) {
    SCOPED_TRACE(target);
    const auto response = get(served, target, caller);
    EXPECT_EQ(response.status, status) << response.body;
    if (!message.empty()) {
      EXPECT_NE(response.body.find(message), std::string::npos) << response.body;
    }
  }
}


}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

// Server-driven pages of transformed rows follow the order of the transformations.
TEST(ReadExecutor, PagesTransformedReadsAsTheUnpagedReadOrdersThem) {
  const auto paged = service(3);
  const auto unpaged = service(1000);
  const std::string_view queries[] = {
      "/Orders?$apply=groupby((ID),aggregate(Total%20with%20sum%20as%20S))",
      "/Orders?$apply=orderby(Total%20desc)",
      "/Orders?$apply=filter(ID%20ne%204)/orderby(Name%20desc)&$compute=ID%20mul%202%20as%20D",
      "/Orders?$apply=orderby(Name)/skip(1)&$orderby=Total%20desc",
  };
  for (const auto query : queries) {
    SCOPED_TRACE(query);
    std::size_t pages = 0;
    std::size_t one_page = 0;
    const auto expected = read_all_pages(unpaged, std::string(query), "ID", one_page);
    const auto read = read_all_pages(paged, std::string(query), "ID", pages);
    EXPECT_EQ(one_page, 1u);
    EXPECT_GE(pages, 2u);
    EXPECT_EQ(read, expected);
    EXPECT_GE(expected.size(), 6u);
  }
}

}  // namespace
}  // namespace vorel::odata
