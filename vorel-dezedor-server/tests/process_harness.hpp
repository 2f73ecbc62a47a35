#pragma once
// Starts the real server executable and talks plain HTTP/1.1 to it over loopback.
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorel::server::testing {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

/// One child process of the server with its standard output and error captured.
class ServerProcess {
 public:
  /// Starts the executable (the server's own when `binary` is empty) with `args`; `env` entries
  /// ("NAME=value") are added to the environment.
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& binary = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  /// Waits for the listening line and returns "host:port", or nothing when the process ended first.
  std::optional<std::string> wait_for_listening(std::chrono::milliseconds limit = std::chrono::seconds(20));
  /// Waits until standard error holds `text`.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  void send_signal(int signal_number);
  /// Waits for the exit code; nothing on time-out (the process is then killed).
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::string stdout_text();
  std::string stderr_text();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  void drain_pipes(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_;
  std::string stderr_;
  std::optional<int> exit_code_;
};

/// Sends one request on a fresh connection and reads the whole reply (Connection: close).
std::optional<HttpReply> http_request(const std::string& address, const std::string& method, const std::string& target,
                                      const std::vector<std::string>& headers = {}, const std::string& body = {});

/// Sends `request` as it stands on a fresh connection and reads the reply until the server closes.
std::optional<HttpReply> raw_exchange(const std::string& address, const std::string& request);
/// Sends `pieces` one after another with `pause` between them, stopping early once the server
/// answers or closes, then reads the reply until the server closes.
std::optional<HttpReply> raw_exchange(const std::string& address, const std::vector<std::string>& pieces,
                                      std::chrono::milliseconds pause);

/// Returns a configuration of one service `demo` at /demo on a memory database, with `extra`
/// appended at the top level and `service_extra` inside the service.
std::string demo_config_text(const std::string& listen = "127.0.0.1:0", const std::string& extra = {},
                             const std::string& service_extra = {});

/// Writes `text` to a new file in a fresh temporary directory and returns its path.
std::string write_temp_file(const std::string& name, const std::string& text);

}  // namespace vorel::server::testing
