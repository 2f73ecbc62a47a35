#include <vorel/metadata/service_root.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/metadata_service.hpp>

namespace vorel::metadata {
namespace {

constexpr std::string_view xml_text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<edmx:Edmx Version=\"4.01\" x>\n";
constexpr std::string_view json_text = R"({"$Version":"4.01","NS":{"d":"<edmx:Edmx Version=\"4.01\""}})";
constexpr std::string_view service_document = R"({"@odata.context":"http://h/svc/$metadata","value":[]})";

MetadataService stored_service() {
  MetadataService service;
  service.service_url = "http://h/svc";
  service.csdl_json = json_text;
  service.csdl_xml = xml_text;
  service.openapi = R"({"openapi":"3.1.0"})";
  service.service_document = service_document;
  service.has_openapi = true;
  service.keyless_sources = {{"Sales", "NS.SalesRow"}, {"Log", "NS.LogRow"}};
  service.keyless_orders = {{"Sales", {"region", "true", "year"}}, {"Log", {}}};
  return service;
}

std::optional<std::string> header(const MetadataReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

MetadataReply reply_to(const MetadataService& service, const ServiceRootRequest& request) {
  ServiceRootAnswer answer = answer_service_root(service, request);
  EXPECT_TRUE(std::holds_alternative<MetadataReply>(answer)) << request.target;
  if (auto* reply = std::get_if<MetadataReply>(&answer)) return std::move(*reply);
  return {};
}

TEST(AnswerServiceRoot, NegotiatesTheDocumentAndItsFormat) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> accept;
    std::string_view content_type;
    std::string_view body;
  };
  const Case cases[] = {
      {"/", std::nullopt, "application/json;odata.metadata=minimal", service_document},
      {"", std::nullopt, "application/json;odata.metadata=minimal", service_document},
      {"//", std::nullopt, "application/json;odata.metadata=minimal", service_document},
      {"/?$format=xml", std::nullopt, "application/json;odata.metadata=minimal", service_document},
      {"/$metadata", std::nullopt, "application/xml", xml_text},
      {"/$METADATA", std::nullopt, "application/xml", xml_text},
      {"/$metadata/", std::nullopt, "application/xml", xml_text},
      {"/$metadata#frag?$format=json", std::nullopt, "application/xml", xml_text},
      {"/$metadata", "text/html, application/json;q=0.1", "application/json", json_text},
      {"/$metadata", "application/xml;q=0.1, application/json", "application/xml", xml_text},
      {"/$metadata", "text/html", "application/xml", xml_text},
      {"/$metadata", " Application/JSON ", "application/json", json_text},
      {"/$metadata", "application/*", "application/xml", xml_text},
      {"/$metadata?$format=application%2Fjson", std::nullopt, "application/json", json_text},
      {"/$metadata?format=JSON", "application/xml", "application/json", json_text},
      {"/$metadata?$$format=json;odata.metadata=full", std::nullopt, "application/json", json_text},
      {"/$metadata?$format=application%2fxml", "application/json", "application/xml", xml_text},
      {"/$metadata?$format=xml&$format=atom", std::nullopt, "application/xml", xml_text},
      {"/$metadata?$top=1&$FORMAT= json ", std::nullopt, "application/json", json_text},
  };
  const MetadataService service = stored_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const MetadataReply reply = reply_to(service, {.target = c.target, .accept = c.accept});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string_view, std::string>>{
                                 {"Content-Type", std::string(c.content_type)}, {"OData-Version", "4.01"}}));
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST(AnswerServiceRoot, RefusesAFormatItDoesNotServe) {
  struct Case {
    std::string_view target;
    std::string_view message;
  };
  const Case cases[] = {
      {"/$metadata?$format=atom", "$metadata is served as json or xml, not atom"},
      {"/$metadata?$format=Text%2fPlain; x", "$metadata is served as json or xml, not Text/Plain; x"},
      {"/$metadata?$format=", "$metadata is served as json or xml, not "},
      {"/$metadata?$format", "$metadata is served as json or xml, not "},
      {"/$metadata?$format=atom&$format=xml", "$metadata is served as json or xml, not atom"},
      {"/$metadata?$format=a\"b", "$metadata is served as json or xml, not a\\\"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const MetadataReply reply =
        reply_to(stored_service(), {.target = c.target, .accept = "application/json", .odata_max_version = "4.0"});
    EXPECT_EQ(reply.status, 406);
    EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string_view, std::string>>{
                                 {"Content-Type", "application/json"}, {"OData-Version", "4.01"}}));
    EXPECT_EQ(reply.body, fmt::format(R"({{"error":{{"code":"NotAcceptable","message":"{}","target":"$format"}}}})",
                                      c.message));
  }
}

TEST(AnswerServiceRoot, DowngradesToODataFourZeroOnRequest) {
  struct Case {
    std::optional<std::string_view> max_version;
    std::string_view target;
    std::string_view version;
    std::string_view body;
  };
  const std::string xml_40 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<edmx:Edmx Version=\"4.0\" x>\n";
  const std::string json_40 = R"({"$Version":"4.0","NS":{"d":"<edmx:Edmx Version=\"4.01\""}})";
  const Case cases[] = {
      {"4.0", "/$metadata", "4.0", xml_40},
      {" 4.0 ", "/$metadata?$format=json", "4.0", json_40},
      {"4.01", "/$metadata", "4.01", xml_text},
      {"4.1", "/$metadata", "4.01", xml_text},
      {std::nullopt, "/$metadata", "4.01", xml_text},
      {"4.0", "/", "4.0", service_document},
      {"4.0", "/openapi.json", "4.01", R"({"openapi":"3.1.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const MetadataReply reply = reply_to(stored_service(), {.target = c.target, .odata_max_version = c.max_version});
    EXPECT_EQ(header(reply, "OData-Version"), std::optional<std::string>(c.version));
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST(AnswerServiceRoot, ServesOpenApiOnlyWhenPublishedAndOnlyToGet) {
  MetadataService service = stored_service();
  const MetadataReply post = reply_to(service, {.target = "/openapi.json", .is_get = false});
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers, (std::vector<std::pair<std::string_view, std::string>>{{"Allow", "GET, OPTIONS"}}));
  EXPECT_TRUE(post.body.empty());
  service.has_openapi = false;
  for (const bool is_get : {true, false}) {
    const MetadataReply missing = reply_to(service, {.target = "/openapi.json", .is_get = is_get});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":{"code":"NotFound","message":"resource not found"}})");
    EXPECT_EQ(header(missing, "OData-Version"), std::optional<std::string>("4.01"));
  }
  EXPECT_TRUE(std::holds_alternative<PassToEngine>(answer_service_root(service, {.target = "/OpenAPI.json"})));
  EXPECT_TRUE(std::holds_alternative<PassToEngine>(answer_service_root(service, {.target = "/openapi.json/x"})));
  EXPECT_TRUE(std::holds_alternative<PassToEngine>(answer_service_root(service, {.target = "/$metadata/x"})));
}

TEST(AnswerServiceRoot, SendsVaryOnlyForLocalisedDocuments) {
  MetadataService service = stored_service();
  service.localised_variants.emplace("de", DocumentVariant{.csdl_json = "de-json", .csdl_xml = "de-xml", .openapi = "de-api"});
  struct Case {
    std::string_view target;
    std::optional<std::string_view> language;
    std::string_view body;
    bool vary;
  };
  const Case cases[] = {
      {"/$metadata", "de-AT", "de-xml", true},
      {"/$metadata?$format=json", "fr", json_text, true},
      {"/openapi.json", "de", "de-api", true},
      {"/", "de", service_document, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const MetadataReply reply = reply_to(service, {.target = c.target, .accept_language = c.language});
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(header(reply, "Vary"), c.vary ? std::optional<std::string>("Accept-Language") : std::nullopt);
    if (c.vary) {
      EXPECT_EQ(reply.headers.back().first, "Vary");
    }
  }
}

TEST(AnswerServiceRoot, TranslatesKeylessCallsIntoReadsOfTheSource) {
  struct Case {
    std::string_view target;
    std::string_view engine_target;
  };
  const Case cases[] = {
      {"/Sales()", "/Sales?$orderby=region,$it/true,year"},
      {"/Sales()?$top=5", "/Sales?$top=5&$orderby=region,$it/true,year"},
      {"/Sales()?orderby=year", "/Sales?orderby=year"},
      {"/Sales()?$APPLY=groupby((region))", "/Sales?$APPLY=groupby((region))"},
      {"/Sales()/$count", "/Sales/$count"},
      {"/Sales()//$count/", "/Sales/$count"},
      {"/Log()", "/Log"},
      {"/Log()?$top=1", "/Log?$top=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ServiceRootAnswer answer = answer_service_root(stored_service(), {.target = c.target});
    ASSERT_TRUE(std::holds_alternative<KeylessRead>(answer));
    const KeylessRead& read = std::get<KeylessRead>(answer);
    EXPECT_EQ(read.target, c.engine_target);
    const bool sales = c.target.starts_with("/Sales");
    EXPECT_EQ(read.context_url, sales ? "http://h/svc/$metadata#Collection(NS.SalesRow)"
                                      : "http://h/svc/$metadata#Collection(NS.LogRow)");
    EXPECT_EQ(read.next_link_base, sales ? "http://h/svc/Sales()" : "http://h/svc/Log()");
  }
}

TEST(AnswerServiceRoot, RefusesAKeylessSourceNotCalledAsAFunction) {
  for (const std::string_view path : {"Sales", "Sales(1)", "Sales/x", "Sales()x"}) {
    SCOPED_TRACE(path);
    const MetadataReply reply = reply_to(stored_service(), {.target = fmt::format("/{}?$top=1", path)});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, fmt::format(R"({{"error":{{"code":"NotFound","message":"a keyless DataSource is read as a )"
                                      R"(function call, `Name()`","target":"{}"}}}})",
                                      path));
  }
  for (const std::string_view target : {"/Other()", "/Orders(1)", "/sales()"}) {
    EXPECT_TRUE(std::holds_alternative<PassToEngine>(answer_service_root(stored_service(), {.target = target})))
        << target;
  }
}

}  // namespace
}  // namespace vorel::metadata
