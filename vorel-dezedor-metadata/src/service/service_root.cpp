#include <vorel/metadata/service_root.hpp>

#include <fmt/format.h>

#include <vorel/metadata/csdl_json.hpp>
#include <vorel/metadata/metadata_service.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

constexpr std::string_view json_type = "application/json";
constexpr std::string_view xml_type = "application/xml";

MetadataReply metadata_reply(std::string_view media_type, std::string_view text) {
  MetadataReply reply;
  reply.headers.emplace_back("Content-Type", std::string(media_type));
  reply.headers.emplace_back("OData-Version", "4.01");
  reply.body = std::string(text);
  return reply;
}

// The replies built here carry OData-Version like every other error reply of the server.
MetadataReply error_reply(std::uint16_t status, std::string body) {
  MetadataReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::string(json_type));
  reply.headers.emplace_back("OData-Version", "4.01");
  reply.body = std::move(body);
  return reply;
}

void add_vary(const MetadataService& service, MetadataReply& reply) {
  if (!service.localised_variants.empty()) reply.headers.emplace_back("Vary", "Accept-Language");
}

struct QueryOption {
  std::string_view name;
  std::string_view value;
};

std::vector<QueryOption> query_options(std::string_view query) {
  std::vector<QueryOption> options;
  if (query.empty()) return options;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view option = query.substr(0, amp);
    const std::size_t equals = option.find('=');
    options.push_back({option.substr(0, equals),
                       equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1)});
    if (amp == std::string_view::npos) return options;
    query.remove_prefix(amp + 1);
  }
}

std::string_view without_dollars(std::string_view name) {
  while (name.starts_with('$')) name.remove_prefix(1);
  return name;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out += text.substr(at, found - at);
    out += to;
    at = found + from.size();
  }
  out += text.substr(at);
  return out;
}

enum class CsdlFormat : std::uint8_t { xml, json };

// $format decides when present (a value it does not know is a 406); otherwise the first Accept
// item it recognises does, quality values unweighed; XML when nothing decides.
std::variant<CsdlFormat, MetadataReply> negotiate_format(std::string_view query, std::optional<std::string_view> accept) {
  for (const QueryOption& option : query_options(query)) {
    if (!platform::equals_ignoring_ascii_case(without_dollars(option.name), "format")) continue;
    const std::string spelled = replace_all(replace_all(option.value, "%2F", "/"), "%2f", "/");
    const std::string value =
        platform::ascii_lower(platform::trim_unicode_space(std::string_view(spelled).substr(0, spelled.find(';'))));
    if (value == "json" || value == json_type) return CsdlFormat::json;
    if (value == "xml" || value == xml_type) return CsdlFormat::xml;
    const std::string message = fmt::format("$metadata is served as json or xml, not {}", spelled);
    return error_reply(406, fmt::format(R"({{"error":{{"code":"NotAcceptable","message":{},"target":"$format"}}}})",
                                        json_string(message)));
  }
  if (!accept) return CsdlFormat::xml;
  std::string_view items = *accept;
  while (true) {
    const std::size_t comma = items.find(',');
    std::string_view item = items.substr(0, comma);
    item = item.substr(0, item.find(';'));
    const std::string media = platform::ascii_lower(platform::trim_unicode_space(item));
    if (media == json_type) return CsdlFormat::json;
    if (media == xml_type || media == "application/*" || media == "*/*") return CsdlFormat::xml;
    if (comma == std::string_view::npos) return CsdlFormat::xml;
    items.remove_prefix(comma + 1);
  }
}

MetadataReply openapi_reply(const MetadataService& service, const ServiceRootRequest& request) {
  if (!service.has_openapi) {
    return error_reply(404, R"({"error":{"code":"NotFound","message":"resource not found"}})");
  }
  if (!request.is_get) {
    MetadataReply reply;
    reply.status = 405;
    reply.headers.emplace_back("Allow", "GET, OPTIONS");
    return reply;
  }
  MetadataReply reply = metadata_reply(json_type, select_localised_variant(service, request.accept_language).openapi);
  add_vary(service, reply);
  return reply;
}

MetadataReply csdl_reply(const MetadataService& service, const ServiceRootRequest& request, std::string_view query) {
  auto format = negotiate_format(query, request.accept);
  if (auto* refusal = std::get_if<MetadataReply>(&format)) return std::move(*refusal);
  const DocumentTexts texts = select_localised_variant(service, request.accept_language);
  MetadataReply reply = std::get<CsdlFormat>(format) == CsdlFormat::json ? metadata_reply(json_type, texts.csdl_json)
                                                                           : metadata_reply(xml_type, texts.csdl_xml);
  downgrade_to_odata_40(request.odata_max_version, reply);
  add_vary(service, reply);
  return reply;
}

bool reads_as_literal(std::string_view name) { return name == "null" || name == "true" || name == "false"; }

ServiceRootAnswer keyless_call(const MetadataService& service, std::string_view path, std::string_view query) {
  const std::string_view segment = path.substr(0, path.find('/'));
  const std::string_view name = segment.substr(0, segment.find('('));
  const auto source = service.keyless_sources.find(name);
  if (source == service.keyless_sources.end()) return PassToEngine{};
  if (segment.size() != name.size() + 2 || !segment.ends_with("()")) {
    return error_reply(404, fmt::format(R"({{"error":{{"code":"NotFound","message":{},"target":{}}}}})",
                                        json_string("a keyless DataSource is read as a function call, `Name()`"),
                                        json_string(path)));
  }
  std::string_view rest = path.substr(segment.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);

  std::string rewritten_query(query);
  bool ordered = false;
  for (const QueryOption& option : query_options(query)) {
    const std::string name_lower = platform::ascii_lower(without_dollars(option.name));
    if (name_lower == "apply" || name_lower == "orderby") ordered = true;
  }
  const auto order = service.keyless_orders.find(name);
  if (!ordered && rest.empty() && order != service.keyless_orders.end() && !order->second.empty()) {
    std::string item = "$orderby=";
    for (std::size_t i = 0; i < order->second.size(); ++i) {
      if (i > 0) item += ',';
      if (reads_as_literal(order->second[i])) item += "$it/";
      item += order->second[i];
    }
    rewritten_query = rewritten_query.empty() ? item : rewritten_query + "&" + item;
  }

  KeylessRead read;
  read.target = fmt::format("/{}", name);
  if (!rest.empty()) read.target += fmt::format("/{}", rest);
  if (!rewritten_query.empty()) read.target += fmt::format("?{}", rewritten_query);
  read.context_url = fmt::format("{}/$metadata#Collection({})", service.service_url, source->second);
  read.next_link_base = fmt::format("{}/{}()", service.service_url, name);
  return read;
}

}  // namespace

void downgrade_to_odata_40(std::optional<std::string_view> odata_max_version, MetadataReply& reply) {
  if (!odata_max_version) return;
  const std::string_view version = platform::trim_unicode_space(*odata_max_version);
  if (!version.starts_with("4.0") || version.starts_with("4.01")) return;
  for (auto& [name, value] : reply.headers) {
    if (name == "OData-Version") value = "4.0";
  }
  // The writers put the version text first, so each replacement hits the document's own.
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{R"(<edmx:Edmx Version="4.01")",
                                                                                R"(<edmx:Edmx Version="4.0")"},
                                 std::pair<std::string_view, std::string_view>{R"("$Version":"4.01")",
                                                                                R"("$Version":"4.0")"}}) {
    if (const std::size_t at = reply.body.find(from); at != std::string::npos) reply.body.replace(at, from.size(), to);
  }
}

ServiceRootAnswer answer_service_root(const MetadataService& service, const ServiceRootRequest& request) {
  std::string_view target = request.target.substr(0, request.target.find('#'));
  const std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);

  if (path.empty()) {
    MetadataReply reply = metadata_reply("application/json;odata.metadata=minimal", service.service_document);
    downgrade_to_odata_40(request.odata_max_version, reply);
    return reply;
  }
  if (path == "openapi.json") return openapi_reply(service, request);
  if (platform::equals_ignoring_ascii_case(path, "$metadata")) return csdl_reply(service, request, query);
  return keyless_call(service, path, query);
}

}  // namespace vorel::metadata
