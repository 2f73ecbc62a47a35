#include "http/service_engine.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include <vorel/odata/error_reply.hpp>

namespace vorel::server {

std::string stream_failure_text(const odata::ODataError& error) {
  const std::string_view code =
      error.extra && error.extra->code_override ? std::string_view(*error.extra->code_override) : error.code;
  return fmt::format("{} {}: {}", error.status, code, error.message);
}

namespace {

using odata::EngineRequest;
using odata::EngineResponse;
using odata::error_reply;

// Stands where a service's OData engine would be when the service build refused the service:
// every target of it is answered with one OData error that sends the operator to the log, which
// holds the refusal (the reason is not for callers to read).
class UnbuiltEngine final : public ServiceEngine {
 public:
  explicit UnbuiltEngine(std::string service_name) : service_name_(std::move(service_name)) {}
  bool has_entity_set(std::string_view) const override { return false; }
  bool is_keyless_source(std::string_view) const override { return false; }
  EngineResponse vocabulary(VocabularyFormat) const override {
    return error_reply(501, "NotImplemented", "the vocabulary documents are not built yet");
  }
  EngineResponse serve_service_root(EngineRequest&) const override { return refusal(); }
  EngineResponse handle(EngineRequest&) const override { return refusal(); }
  EngineResponse handle_batch(EngineRequest&) const override { return refusal(); }
  EngineResponse probe(EngineRequest&) const override { return refusal(); }
  void handle_read(EngineRequest&, ReadSink& sink) const override {
    EngineResponse reply = refusal();
    if (sink.send_head(reply.status, std::move(reply.headers))) sink.send_page(std::move(reply.body));
  }

 private:
  EngineResponse refusal() const {
    return error_reply(503, "ServiceUnavailable",
                       fmt::format("the service `{}` was not built at start-up; the server log says what to change",
                                   service_name_));
  }

  std::string service_name_;
};

EngineFactory& installed_factory() {
  static EngineFactory factory = [](const std::string& service_name) -> std::shared_ptr<const ServiceEngine> {
    return std::make_shared<UnbuiltEngine>(service_name);
  };
  return factory;
}

}  // namespace

std::shared_ptr<const ServiceEngine> make_service_engine(const std::string& service_name) {
  return installed_factory()(service_name);
}

void set_engine_factory(EngineFactory factory) { installed_factory() = std::move(factory); }

}  // namespace vorel::server
