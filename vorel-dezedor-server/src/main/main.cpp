#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "main/allocator.hpp"
#include "main/command_line.hpp"
#include "main/run_server.hpp"
#include "main/signals.hpp"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked stop and reload signals.
  vorel::server::block_process_signals();
  vorel::server::tune_allocator();
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = vorel::server::parse_command_line(args);
  if (auto* exit = std::get_if<vorel::server::CommandLineExit>(&parsed)) {
    (exit->code == 0 ? std::cout : std::cerr) << exit->text << std::flush;
    return exit->code;
  }
  return vorel::server::run_server(std::move(std::get<vorel::server::ServeOptions>(parsed)));
}
