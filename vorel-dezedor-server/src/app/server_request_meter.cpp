#include "app/server_request_meter.hpp"

#include <vorel/observe/server_metrics.hpp>

namespace vorel::server {
namespace {

observe::Attributes to_attributes(const std::vector<MetricAttribute>& attributes, std::size_t count) {
  observe::Attributes out;
  for (std::size_t i = 0; i < attributes.size() && i < count; ++i) {
    out.emplace_back(std::string(attributes[i].name), attributes[i].value);
  }
  return out;
}

class ServerRequestMeter final : public RequestMeter {
 public:
  explicit ServerRequestMeter(std::shared_ptr<observe::ServerMetrics> metrics) : metrics_(std::move(metrics)) {}

  void add_in_flight(std::string_view service, int delta) override {
    metrics_->in_flight.add(delta, {{"service", std::string(service)}});
  }

  void record(const std::vector<MetricAttribute>& attributes, double seconds) override {
    // The duration leaves out the entity set so its series stay few.
    metrics_->duration.record(seconds, to_attributes(attributes, 4));
    metrics_->requests.add(1, to_attributes(attributes, attributes.size()));
  }

 private:
  std::shared_ptr<observe::ServerMetrics> metrics_;
};

}  // namespace

std::shared_ptr<RequestMeter> make_server_request_meter(std::shared_ptr<observe::ServerMetrics> metrics) {
  if (!metrics) return nullptr;
  return std::make_shared<ServerRequestMeter>(std::move(metrics));
}

}  // namespace vorel::server
