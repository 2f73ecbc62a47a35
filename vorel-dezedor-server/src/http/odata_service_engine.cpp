#include "http/odata_service_engine.hpp"

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>

namespace vorel::server {
namespace {

odata::EngineMethod engine_method(MethodKind method) {
  switch (method) {
    case MethodKind::read: return odata::EngineMethod::get;
    case MethodKind::create: return odata::EngineMethod::post;
    case MethodKind::update: return odata::EngineMethod::patch;
    case MethodKind::replace: return odata::EngineMethod::put;
    case MethodKind::remove: return odata::EngineMethod::delete_;
  }
  return odata::EngineMethod::get;
}

odata::EngineRequest engine_request(const EngineRequest& request) {
  odata::EngineRequest converted{.target = request.target,
                                 .accept = request.accept,
                                 .accept_language = request.accept_language,
                                 .prefer = request.prefer,
                                 .odata_max_version = request.odata_maxversion,
                                 .body = request.body,
                                 .content_type = request.content_type,
                                 .if_match = request.if_match,
                                 .if_none_match = request.if_none_match,
                                 .context_header = request.request_context,
                                 .deadline = request.deadline,
                                 .method = engine_method(request.method)};
  if (request.caller) converted.caller = odata::Caller{.user_id = request.caller->user, .roles = request.caller->roles};
  return converted;
}

std::vector<std::pair<std::string, std::string>> reply_headers(const odata::ResponseHeaders& headers) {
  std::vector<std::pair<std::string, std::string>> converted;
  converted.reserve(headers.size());
  for (const auto& [name, value] : headers) converted.emplace_back(std::string(name), value);
  return converted;
}

class ODataServiceEngine final : public ServiceEngine {
 public:
  explicit ODataServiceEngine(std::shared_ptr<const odata::ODataEngine> engine) : engine_(std::move(engine)) {}

  bool has_entity_set(std::string_view name) const override {
    const auto* set = catalog::find_entity_set_by_name(engine_->catalog().sets(), name);
    return set != nullptr && !set->unaddressable;
  }
  bool is_keyless_source(std::string_view) const override { return false; }
  Reply vocabulary(VocabularyFormat) const override {
    return error_reply(501, "NotImplemented", "the vocabulary documents are not built yet");
  }
  Reply serve_service_root(EngineRequest&) const override { return not_served(); }
  Reply handle_batch(EngineRequest&) const override { return not_served(); }
  Reply probe(EngineRequest&) const override { return not_served(); }

  Reply handle(EngineRequest& request) const override {
    auto response = odata::handle(*engine_, engine_request(request));
    return Reply{.status = response.status, .headers = reply_headers(response.headers), .body = std::move(response.body)};
  }

  void handle_read(EngineRequest& request, ReadSink& sink) const override {
    auto response = odata::handle_read_only(*engine_, engine_request(request));
    if (!sink.send_head(response.status, reply_headers(response.headers))) return;
    while (response.body) {
      auto item = response.body->next();
      if (!item) return;
      if (std::holds_alternative<odata::ODataError>(*item)) {
        // A failure after the head has gone out can only cut the stream.
        sink.fail();
        return;
      }
      if (!sink.send_page(std::move(std::get<std::string>(*item)))) return;
    }
  }

 private:
  static Reply not_served() { return error_reply(501, "NotImplemented", "this server does not serve this resource yet"); }

  std::shared_ptr<const odata::ODataEngine> engine_;
};

}  // namespace

std::shared_ptr<const ServiceEngine> make_odata_service_engine(std::shared_ptr<const odata::ODataEngine> engine) {
  return std::make_shared<ODataServiceEngine>(std::move(engine));
}

}  // namespace vorel::server
