#include "http/odata_service_engine.hpp"

#include "http/resource_probe.hpp"

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/metadata_service.hpp>
#include <vorel/metadata/service_root.hpp>
#include <vorel/odata/batch.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/explain.hpp>
#include <vorel/odata/error_reply.hpp>

namespace vorel::server {
namespace {

using odata::EngineRequest;
using odata::EngineResponse;
using odata::error_reply;

EngineResponse engine_response(metadata::MetadataReply reply) {
  return EngineResponse{.headers = std::move(reply.headers), .body = std::move(reply.body), .status = reply.status};
}

class ODataServiceEngine final : public ServiceEngine {
 public:
  explicit ODataServiceEngine(std::shared_ptr<const metadata::MetadataService> service)
      : service_(std::move(service)), engine_(service_->engine) {}

  bool has_entity_set(std::string_view name) const override {
    const auto* set = catalog::find_entity_set_by_name(engine_->catalog().sets(), name);
    return set != nullptr && !set->unaddressable;
  }
  bool is_keyless_source(std::string_view name) const override { return service_->keyless_sources.contains(name); }

  EngineResponse vocabulary(VocabularyFormat format) const override {
    EngineResponse response;
    const bool json = format == VocabularyFormat::json;
    response.headers.emplace_back("Content-Type", json ? "application/json" : "application/xml");
    response.headers.emplace_back("OData-Version", "4.01");
    response.body = json ? service_->second_csdl_json : service_->second_csdl_xml;
    return response;
  }

  EngineResponse serve_service_root(EngineRequest& request) const override {
    const metadata::ServiceRootRequest root{.target = request.target,
                                            .is_get = request.method == odata::EngineMethod::get,
                                            .accept = request.accept,
                                            .accept_language = request.accept_language,
                                            .odata_max_version = request.odata_max_version};
    metadata::ServiceRootAnswer answer = metadata::answer_service_root(*service_, root);
    if (auto* reply = std::get_if<metadata::MetadataReply>(&answer)) return engine_response(std::move(*reply));
    if (auto* keyless = std::get_if<metadata::KeylessRead>(&answer)) {
      EngineRequest rewritten = request;
      rewritten.target = std::move(keyless->target);
      // The body names the function's collection and its next links continue the call.
      rewritten.call_form = odata::CallForm{std::move(keyless->context_url), std::move(keyless->next_link_base)};
      return odata::handle(*engine_, rewritten);
    }
    return odata::handle(*engine_, request);
  }
  EngineResponse handle_batch(EngineRequest& request) const override {
    std::string body = request.body ? std::move(*request.body) : std::string();
    request.body.reset();
    EngineResponse response = odata::handle_batch(*engine_, request, body);
    odata::attach_explain(request.explain, response.headers);
    return response;
  }
  EngineResponse probe(EngineRequest& request) const override { return resource_probe(*engine_, request); }

  EngineResponse handle(EngineRequest& request) const override {
    EngineResponse response = odata::handle(*engine_, request);
    odata::attach_explain(request.explain, response.headers);
    return response;
  }

  void handle_read(EngineRequest& request, ReadSink& sink) const override {
    auto response = odata::handle_read_only(*engine_, request);
    // Plans recorded while the body streams come too late for the head.
    odata::attach_explain(request.explain, response.headers);
    if (!sink.send_head(response.status, std::move(response.headers))) return;
    while (response.body) {
      auto item = response.body->next();
      if (!item) return;
      if (const auto* error = std::get_if<odata::ODataError>(&*item)) {
        // A failure after the head has gone out can only end the stream.
        sink.fail(stream_failure_text(*error));
        return;
      }
      if (!sink.send_page(std::move(std::get<std::string>(*item)))) return;
    }
  }

 private:
  std::shared_ptr<const metadata::MetadataService> service_;
  std::shared_ptr<const odata::ODataEngine> engine_;
};

}  // namespace

std::shared_ptr<const ServiceEngine> make_odata_service_engine(std::shared_ptr<const metadata::MetadataService> service) {
  return std::make_shared<ODataServiceEngine>(std::move(service));
}

}  // namespace vorel::server
