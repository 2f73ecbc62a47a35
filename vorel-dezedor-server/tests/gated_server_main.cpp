// The server executable with one more backend, `gated`: the memory backend behind a connection
// file. Its databases can be configured with `url_file`, which is read each time the database is
// brought up, so a process test makes the database unreachable by removing the file and brings it
// back by writing it.
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/config/database_section.hpp>

#include "main/command_line.hpp"
#include "main/run_server.hpp"
#include "main/signals.hpp"

namespace {

namespace backend = vorel::backend;
namespace config = vorel::config;

// The memory backend's section: the connection file is the gate's, not the store's.
config::DatabaseSection without_connection(const config::DatabaseSection& section) {
  config::DatabaseSection copy = section;
  copy.url_file.reset();
  return copy;
}

class GatedProvider final : public backend::BackendProvider {
 public:
  GatedProvider() : BackendProvider(backend::memory_provider()->facts()), inner_(backend::memory_provider()) {}
  std::string_view name() const override { return "gated"; }
  std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const override {
    if (!section.url_file) return std::string("a gated database names its gate with `url_file`");
    return inner_->check_connection_settings(without_connection(section));
  }
  backend::ProbeOutcome probe(std::string_view database, const config::DatabaseSection& section,
                              const vorel::ir::Plan& plan) const override {
    return inner_->probe(database, without_connection(section), plan);
  }
  Introspection introspect(std::string_view database, const config::DatabaseSection& section,
                           const backend::IntrospectionScope& scope) const override {
    return inner_->introspect(database, without_connection(section), scope);
  }
  vorel::planner::CapabilitiesRef lowering_context(const config::DatabaseSection& section,
                                                   const std::optional<std::string>& facts) const override {
    return inner_->lowering_context(without_connection(section), facts);
  }
  std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(const backend::OpenRequest& request) const override {
    const config::DatabaseSection section = without_connection(*request.section);
    backend::OpenRequest inner = request;
    inner.section = &section;
    return inner_->open(inner);
  }

 private:
  std::shared_ptr<const backend::BackendProvider> inner_;
};

std::shared_ptr<const backend::BackendProvider> make_gated() {
  static const auto provider = std::make_shared<const GatedProvider>();
  return provider;
}

backend::BackendRegistration gated_registration{.module_name = "vorel-dezedor-test-gated", .factory = &make_gated};

}  // namespace

int main(int argc, char** argv) {
  vorel::server::block_process_signals();
  backend::register_backend(gated_registration);
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = vorel::server::parse_command_line(args);
  if (auto* exit = std::get_if<vorel::server::CommandLineExit>(&parsed)) {
    (exit->code == 0 ? std::cout : std::cerr) << exit->text << std::flush;
    return exit->code;
  }
  return vorel::server::run_server(std::move(std::get<vorel::server::ServeOptions>(parsed)));
}
