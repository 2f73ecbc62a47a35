#include "http/service_engine.hpp"

namespace vorel::server {
namespace {

// Stands where the OData engine will be: every service target is answered with an OData error.
class UnbuiltEngine final : public ServiceEngine {
 public:
  bool has_entity_set(std::string_view) const override { return false; }
  bool is_keyless_source(std::string_view) const override { return false; }
  Reply vocabulary(VocabularyFormat) const override {
    return error_reply(501, "NotImplemented", "the vocabulary documents are not built yet");
  }
  Reply serve_service_root(EngineRequest&) const override { return refusal(); }
  Reply handle(EngineRequest&) const override { return refusal(); }
  Reply handle_batch(EngineRequest&) const override { return refusal(); }
  Reply probe(EngineRequest&) const override { return refusal(); }
  void handle_read(EngineRequest&, ReadSink& sink) const override {
    Reply reply = refusal();
    if (sink.send_head(reply.status, std::move(reply.headers))) sink.send_page(std::move(reply.body));
  }

 private:
  static Reply refusal() { return error_reply(501, "NotImplemented", "this server does not serve OData resources yet"); }
};

EngineFactory& installed_factory() {
  static EngineFactory factory = [](const std::string&) -> std::shared_ptr<const ServiceEngine> {
    return std::make_shared<UnbuiltEngine>();
  };
  return factory;
}

}  // namespace

std::shared_ptr<const ServiceEngine> make_service_engine(const std::string& service_name) {
  return installed_factory()(service_name);
}

void set_engine_factory(EngineFactory factory) { installed_factory() = std::move(factory); }

}  // namespace vorel::server
