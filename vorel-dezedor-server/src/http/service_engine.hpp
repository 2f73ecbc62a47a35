#pragma once
// What the dispatcher hands a service request to. The synchronous calls run on the request pool;
// the two lookups run on the runtime and must be quick.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <vorel/odata/engine_request.hpp>

namespace vorel::server {

enum class VocabularyFormat : std::uint8_t { xml, json };

/// Where a streamed read sends its head once and then its pages. `send_page` blocks while the
/// client is slow, at most the service's statement timeout per page, and returns false once
/// nobody reads any more or the client took nothing for that long: the read then stops.
class ReadSink {
 public:
  virtual ~ReadSink() = default;
  virtual bool send_head(std::uint16_t status, odata::ResponseHeaders headers) = 0;
  virtual bool send_page(std::string page) = 0;
  /// Marks the read as failed after its head with the failure's text (`stream_failure_text`):
  /// the client's connection ends after what was sent.
  virtual void fail(std::string failure_text) = 0;
};

/// The text of a failure met after a streamed head: "<status> <code>: <message>", the code being
/// the error's code override when it has one.
[[nodiscard]] std::string stream_failure_text(const odata::ODataError& error);

class ServiceEngine {
 public:
  virtual ~ServiceEngine() = default;
  /// Returns true when the service publishes an entity set of this name.
  [[nodiscard]] virtual bool has_entity_set(std::string_view name) const = 0;
  /// Returns true when `name` is a keyless data source of the service.
  [[nodiscard]] virtual bool is_keyless_source(std::string_view name) const = 0;

  /// Returns the product vocabulary document in a format: 200 with its text, or an error reply.
  [[nodiscard]] virtual odata::EngineResponse vocabulary(VocabularyFormat format) const = 0;
  /// Serves the service document, `$metadata`, `openapi.json` and keyless data sources.
  [[nodiscard]] virtual odata::EngineResponse serve_service_root(odata::EngineRequest& request) const = 0;
  /// Serves a write of a resource.
  [[nodiscard]] virtual odata::EngineResponse handle(odata::EngineRequest& request) const = 0;
  /// Serves a JSON batch.
  [[nodiscard]] virtual odata::EngineResponse handle_batch(odata::EngineRequest& request) const = 0;
  /// Answers OPTIONS on a resource with the methods it allows.
  [[nodiscard]] virtual odata::EngineResponse probe(odata::EngineRequest& request) const = 0;
  /// Serves a read, head first and then page by page.
  virtual void handle_read(odata::EngineRequest& request, ReadSink& sink) const = 0;
};

using EngineFactory = std::function<std::shared_ptr<const ServiceEngine>(const std::string& service_name)>;

/// Builds the engine of a service with the installed factory.
[[nodiscard]] std::shared_ptr<const ServiceEngine> make_service_engine(const std::string& service_name);

/// Replaces the factory; call before the first application is built.
void set_engine_factory(EngineFactory factory);

}  // namespace vorel::server
