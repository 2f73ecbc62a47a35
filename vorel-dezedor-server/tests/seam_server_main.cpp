// The server executable with a scripted engine in place of the unbuilt one, so that process tests
// can drive slow, failing and streamed service targets through real HTTP, and with stand-ins for
// the SQL backends.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fake_backends.hpp"
#include "http/service_engine.hpp"
#include "main/command_line.hpp"
#include "main/run_server.hpp"
#include "main/signals.hpp"

namespace {

using vorel::odata::EngineRequest;
using vorel::odata::EngineResponse;

// Targets: /Slow sleeps 1.5 s, /Throw throws on the pool, /Pages streams three pages,
// /FailEarly fails before its head, /FailLate after its first page, /Endless streams 64 KiB
// pages until the client stops taking them; the set name "Panic" throws on the runtime thread.
class ScriptedEngine final : public vorel::server::ServiceEngine {
 public:
  bool has_entity_set(std::string_view name) const override {
    if (name == "Panic") throw std::runtime_error("label lookup failed on purpose");
    return name == "Products";
  }
  bool is_keyless_source(std::string_view) const override { return false; }
  EngineResponse vocabulary(vorel::server::VocabularyFormat) const override { return {.body = "vocabulary"}; }
  EngineResponse serve_service_root(EngineRequest& request) const override { return echo("root", request); }
  EngineResponse handle(EngineRequest& request) const override {
    act(request.target);
    return echo("write", request);
  }
  EngineResponse handle_batch(EngineRequest& request) const override { return echo("batch", request); }
  EngineResponse probe(EngineRequest& request) const override { return echo("probe", request); }
  void handle_read(EngineRequest& request, vorel::server::ReadSink& sink) const override {
    act(request.target);
    if (request.target.starts_with("/FailEarly")) throw std::runtime_error("read failed on purpose");
    if (!sink.send_head(200, {{"Content-Type", "text/plain"}})) return;
    if (request.target.starts_with("/Endless")) {
      // 64 KiB pages until the client stops taking them or goes away.
      const std::string page(65536, 'x');
      while (sink.send_page(page)) {
      }
      return;
    }
    if (request.target.starts_with("/FailLate")) {
      if (!sink.send_page("first page,")) return;
      sink.fail(vorel::server::stream_failure_text(vorel::odata::ODataError(502, "BadGateway", "the source broke off")));
      return;
    }
    if (request.target.starts_with("/Pages")) {
      for (const char* page : {"one,", "two,", "three"}) {
        if (!sink.send_page(page)) return;
      }
      return;
    }
    sink.send_page("read " + request.target);
  }

 private:
  static void act(const std::string& target) {
    if (target.starts_with("/Slow")) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (target.starts_with("/Throw")) throw std::runtime_error("thrown on purpose");
  }
  static EngineResponse echo(std::string_view what, const EngineRequest& request) {
    std::string body = std::string(what) + " " + request.target;
    if (request.body) body += " body=" + *request.body;
    if (request.caller) body += " user=" + request.caller->user_id.value_or("");
    return {.headers = {{"Content-Type", "text/plain"}}, .body = body};
  }
};

}  // namespace

int main(int argc, char** argv) {
  vorel::server::block_process_signals();
  // Stand-ins for the SQL backends this build lacks, so databases of their kinds can be configured.
  vorel::server::testing::register_fake_sql_backends();
  vorel::server::set_engine_factory(
      [](const std::string&) { return std::make_shared<const ScriptedEngine>(); });
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = vorel::server::parse_command_line(args);
  if (auto* exit = std::get_if<vorel::server::CommandLineExit>(&parsed)) {
    (exit->code == 0 ? std::cout : std::cerr) << exit->text << std::flush;
    return exit->code;
  }
  return vorel::server::run_server(std::move(std::get<vorel::server::ServeOptions>(parsed)));
}
