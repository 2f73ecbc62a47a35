#include "http/odata_service_engine.hpp"

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>

namespace vorel::server {
namespace {

using odata::EngineRequest;
using odata::EngineResponse;
using odata::error_reply;

class ODataServiceEngine final : public ServiceEngine {
 public:
  explicit ODataServiceEngine(std::shared_ptr<const odata::ODataEngine> engine) : engine_(std::move(engine)) {}

  bool has_entity_set(std::string_view name) const override {
    const auto* set = catalog::find_entity_set_by_name(engine_->catalog().sets(), name);
    return set != nullptr && !set->unaddressable;
  }
  bool is_keyless_source(std::string_view) const override { return false; }
  EngineResponse vocabulary(VocabularyFormat) const override {
    return error_reply(501, "NotImplemented", "the vocabulary documents are not built yet");
  }
  EngineResponse serve_service_root(EngineRequest&) const override { return not_served(); }
  EngineResponse handle_batch(EngineRequest&) const override { return not_served(); }
  EngineResponse probe(EngineRequest&) const override { return not_served(); }

  EngineResponse handle(EngineRequest& request) const override { return odata::handle(*engine_, request); }

  void handle_read(EngineRequest& request, ReadSink& sink) const override {
    auto response = odata::handle_read_only(*engine_, request);
    if (!sink.send_head(response.status, std::move(response.headers))) return;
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
  static EngineResponse not_served() {
    return error_reply(501, "NotImplemented", "this server does not serve this resource yet");
  }

  std::shared_ptr<const odata::ODataEngine> engine_;
};

}  // namespace

std::shared_ptr<const ServiceEngine> make_odata_service_engine(std::shared_ptr<const odata::ODataEngine> engine) {
  return std::make_shared<ODataServiceEngine>(std::move(engine));
}

}  // namespace vorel::server
