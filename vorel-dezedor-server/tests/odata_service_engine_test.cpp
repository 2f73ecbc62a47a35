#include "http/odata_service_engine.hpp"

#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/metadata_service.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_request.hpp>

namespace vorel::server {
namespace {

// An engine over one set, Orders, keyed by an Int32 ID.
odata::ODataEngine orders_odata_engine() {
  auto orders = catalog::EntitySet::make(ir::SharedText("Orders"), ir::SharedText("main"));
  orders.properties.push_back(catalog::CatalogProperty{.name = ir::SharedText("ID"),
                                                       .type = catalog::EdmType::of(catalog::EdmKind::int32),
                                                       .nullable = false});
  orders.keys.push_back(orders.properties[0].name);
  auto engine = odata::ODataEngine::create({}, catalog::ServiceCatalog().with_set(std::move(orders)));
  EXPECT_TRUE(engine.has_value());
  return std::move(*engine);
}

// The published service of an engine, with stored texts that name themselves.
std::shared_ptr<const ServiceEngine> published(odata::ODataEngine engine) {
  auto service = std::make_shared<metadata::MetadataService>();
  service->service_url = "http://h/shop";
  service->engine = odata::ODataEngine::into_shared(std::move(engine));
  service->service_document = R"({"@odata.context":"http://h/shop/$metadata","value":[]})";
  service->csdl_json = R"({"$Version":"4.01"})";
  service->csdl_xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<edmx:Edmx Version=\"4.01\">\n";
  service->openapi = R"({"openapi":"3.1.0"})";
  service->second_csdl_json = "vocabulary json";
  service->second_csdl_xml = "vocabulary xml";
  service->keyless_sources = {{"Report", "NS.ReportRow"}};
  return make_odata_service_engine(std::move(service));
}

std::shared_ptr<const ServiceEngine> orders_engine() { return published(orders_odata_engine()); }

class RecordingSink final : public ReadSink {
 public:
  bool send_head(std::uint16_t head_status, odata::ResponseHeaders head_headers) override {
    status = head_status;
    headers = std::move(head_headers);
    return true;
  }
  bool send_page(std::string page) override {
    body += page;
    return true;
  }
  void fail(std::string text) override {
    failed = true;
    failure = std::move(text);
  }
  unsigned status = 0;
  bool failed = false;
  std::string failure;
  odata::ResponseHeaders headers;
  std::string body;
};

TEST(ODataServiceEngine, AnswersWithTheEnginesReplies) {
  const auto engine = orders_engine();
  EXPECT_TRUE(engine->has_entity_set("Orders"));
  EXPECT_FALSE(engine->has_entity_set("Lines"));

  odata::EngineRequest injected{.target = "/Orders(1%20or%20true)", .odata_max_version = "4.0"};
  const odata::EngineResponse refused = engine->handle(injected);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body,
            R"({"error":{"code":"InvalidRequest","message":"the value `1 or true` of the key property `ID` is not one Edm.Int32 literal","target":"Orders"}})");
  EXPECT_EQ(refused.headers.at(1), (std::pair<std::string_view, std::string>{"OData-Version", "4.0"}));

  odata::EngineRequest write{.target = "/Orders(1)", .method = odata::EngineMethod::patch};
  EXPECT_EQ(engine->handle(write).status, 501u);
}

TEST(ODataServiceEngine, AnswersTheServiceRootFromTheStoredDocuments) {
  const auto engine = orders_engine();
  struct Case {
    std::string_view target;
    std::optional<std::string> accept;
    std::uint16_t status;
    std::string_view content_type;
    std::string_view body_start;
  };
  const Case cases[] = {
      {"/", std::nullopt, 200, "application/json;odata.metadata=minimal", R"({"@odata.context")"},
      {"/$metadata", std::nullopt, 200, "application/xml", "<?xml"},
      {"/$metadata", "application/json", 200, "application/json", R"({"$Version":"4.01"})"},
      {"/$metadata?$format=atom", std::nullopt, 406, "application/json", R"({"error":{"code":"NotAcceptable")"},
      {"/openapi.json", std::nullopt, 200, "application/json", R"({"openapi")"},
      {"/Report", std::nullopt, 404, "application/json", R"({"error":{"code":"NotFound","message":"a keyless)"},
      // The keyless call reaches the engine as a read of the source, which this engine lacks.
      {"/Report()", std::nullopt, 404, "application/json;odata.metadata=minimal", R"({"error":{"code":"NotFound")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    odata::EngineRequest request{.target = std::string(c.target), .accept = c.accept};
    const odata::EngineResponse response = engine->serve_service_root(request);
    EXPECT_EQ(response.status, c.status);
    ASSERT_FALSE(response.headers.empty());
    EXPECT_EQ(response.headers.front(), (std::pair<std::string_view, std::string>{"Content-Type", std::string(c.content_type)}));
    EXPECT_TRUE(response.body.starts_with(c.body_start)) << response.body;
  }
  EXPECT_TRUE(engine->is_keyless_source("Report"));
  EXPECT_FALSE(engine->is_keyless_source("Orders"));
  EXPECT_EQ(engine->vocabulary(VocabularyFormat::json).body, "vocabulary json");
  EXPECT_EQ(engine->vocabulary(VocabularyFormat::xml).headers.front().second, "application/xml");
  EXPECT_EQ(engine->vocabulary(VocabularyFormat::xml).body, "vocabulary xml");
}

TEST(ODataServiceEngine, StreamsAReadHeadThenItsBody) {
  const auto engine = orders_engine();
  RecordingSink sink;
  odata::EngineRequest request{.target = "/Nope"};
  engine->handle_read(request, sink);
  EXPECT_EQ(sink.status, 404u);
  EXPECT_EQ(sink.body, R"({"error":{"code":"NotFound","message":"the resource `Nope` does not exist","target":"Nope"}})");
}

// Serves every read with `count` chunks of 64 KiB and then a failure.
class FailingReads final : public odata::ReadExecution {
 public:
  explicit FailingReads(std::size_t count) : count_(count) {}
  odata::ReadOutcome serve_read(const odata::ODataEngine&, const odata::EngineRequest&) const override {
    std::vector<std::string> chunks(count_, std::string(65536, 'x'));
    auto failing = std::make_unique<Failing>();
    return odata::StreamedResponse{.body = odata::chained_body(std::move(chunks), std::move(failing)), .status = 200};
  }
  odata::Result<void> prepare_read(const odata::ODataEngine&, const odata::EngineRequest&,
                                   const odata::ReadAnchor&) const override {
    return {};
  }
  odata::Result<std::vector<odata::NamedRow>> read_rows(const odata::ODataEngine&, const odata::EngineRequest&,
                                                        std::string_view, std::string_view, std::uint64_t) const override {
    return std::vector<odata::NamedRow>{};
  }

 private:
  class Failing final : public odata::BodyStream {
   public:
    std::optional<odata::BodyItem> next() override {
      return odata::BodyItem(odata::ODataError(503, "Timeout", "the request timed out"));
    }
  };
  std::size_t count_;
};

std::shared_ptr<const ServiceEngine> failing_engine(std::size_t chunks) {
  auto engine = orders_odata_engine();
  engine.attach_read_execution(std::make_shared<FailingReads>(chunks));
  return published(std::move(engine));
}

TEST(ODataServiceEngine, AFailureAfterTheHeadCutsTheStream) {
  RecordingSink late;
  odata::EngineRequest request{.target = "/Orders"};
  failing_engine(5)->handle_read(request, late);
  EXPECT_EQ(late.status, 200u);
  EXPECT_EQ(late.body.size(), 5u * 65536u);
  EXPECT_TRUE(late.failed);
  EXPECT_EQ(late.failure, "503 Timeout: the request timed out");

  // Within the pre-read the failure is still a whole error reply.
  RecordingSink early;
  failing_engine(1)->handle_read(request, early);
  EXPECT_EQ(early.status, 503u);
  EXPECT_FALSE(early.failed);
}

TEST(ODataServiceEngine, AStreamFailureTextNamesStatusCodeOrItsOverrideAndMessage) {
  EXPECT_EQ(stream_failure_text(odata::ODataError(500, "InternalError", "the source broke")),
            "500 InternalError: the source broke");
  odata::ODataError overridden(400, "InvalidRequest", "bad \"value\"");
  overridden.ensure_extra().code_override = "Vorel.BadValue";
  EXPECT_EQ(stream_failure_text(overridden), "400 Vorel.BadValue: bad \"value\"");
}

// Orders as above, and Notes whose deletes are refused and Archive whose updates are refused.
std::shared_ptr<const ServiceEngine> probe_engine() {
  auto make = [](const char* name, std::vector<catalog::WriteRefusal> refusals) {
    auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText("main"));
    set.properties.push_back(catalog::CatalogProperty{.name = ir::SharedText("ID"),
                                                      .type = catalog::EdmType::of(catalog::EdmKind::int32),
                                                      .nullable = false});
    set.properties.push_back(catalog::CatalogProperty{.name = ir::SharedText("Total"),
                                                      .type = catalog::EdmType::of(catalog::EdmKind::int32),
                                                      .nullable = true});
    set.keys.push_back(set.properties[0].name);
    set.write_refusals = std::move(refusals);
    return set;
  };
  auto engine = odata::ODataEngine::create(
      {}, catalog::ServiceCatalog()
              .with_set(make("Orders", {}))
              .with_set(make("Notes", {{catalog::WriteKind::remove, "notes are kept"}}))
              .with_set(make("Archive", {{catalog::WriteKind::update, "archived"}, {catalog::WriteKind::insert, "closed"}})));
  EXPECT_TRUE(engine.has_value());
  return published(std::move(*engine));
}

std::optional<std::string> header_of(const odata::EngineResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(ODataServiceEngine, OptionsOnAResourceAllowsWhatItsSetAccepts) {
  struct Case {
    const char* target;
    const char* allow;
  };
  const Case cases[] = {
      {"/Orders", "GET, POST, OPTIONS"},
      {"/Orders(1)", "GET, PUT, PATCH, DELETE, OPTIONS"},
      {"/Notes(1)", "GET, PUT, PATCH, OPTIONS"},
      {"/Archive(1)", "GET, DELETE, OPTIONS"},
      {"/Archive", "GET, OPTIONS"},
      {"/Orders/$count", "GET, OPTIONS"},
      {"/Orders/$filter(Total gt 5)/$each", "PATCH, DELETE, OPTIONS"},
      {"/Orders(1)/Total", "GET, PUT, PATCH, DELETE, OPTIONS"},
      {"/Archive(1)/Total", "GET, OPTIONS"},
      {"/Orders/$query", "POST, OPTIONS"},
      {"/Nowhere/%24query", "POST, OPTIONS"},  // never resolved
      {"/Orders?$top=1#x", "GET, POST, OPTIONS"},
  };
  const auto engine = probe_engine();
  for (const auto& [target, allow] : cases) {
    SCOPED_TRACE(target);
    odata::EngineRequest request;
    request.target = target;
    const auto reply = engine->probe(request);
    EXPECT_EQ(reply.status, 204) << reply.body;
    EXPECT_EQ(header_of(reply, "Allow"), std::optional<std::string>(allow));
    EXPECT_EQ(header_of(reply, "OData-Version"), std::optional<std::string>("4.01"));
    EXPECT_TRUE(reply.body.empty());
  }
}

TEST(ODataServiceEngine, OptionsAnswersInTheVersionTheCallerCanRead) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "4.01"}, {"4.0", "4.0"}, {" 4.0 ", "4.0"}, {"4.01", "4.01"},
      {"4.00", "4.0"},        {"4", "4.01"},  {"5.0", "4.01"},
  };
  const auto engine = probe_engine();
  for (const auto& [max_version, answered] : cases) {
    SCOPED_TRACE(max_version.value_or("none"));
    odata::EngineRequest request;
    request.target = "/Orders";
    request.odata_max_version = max_version;
    EXPECT_EQ(header_of(engine->probe(request), "OData-Version"), std::optional<std::string>(answered));
  }
}

TEST(ODataServiceEngine, OptionsOnAPathThatResolvesToNothingIsAnError) {
  const auto engine = probe_engine();
  odata::EngineRequest request;
  request.target = "/Nowhere";
  const auto reply = engine->probe(request);
  EXPECT_EQ(reply.status, 404) << reply.body;
  EXPECT_EQ(header_of(reply, "Allow"), std::nullopt);
}

}  // namespace
}  // namespace vorel::server
