#include "process_harness.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vorel::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& binary) {
  const std::string program = binary.empty() ? std::string(VOREL_SERVER_BINARY) : binary;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.emplace_back("VOREL_DEZEDOR_UPDATE_CHECK=0");
  environment.insert(environment.end(), env.begin(), env.end());

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  stdout_fd_ = out_pipe[0];
  stderr_fd_ = err_pipe[0];
}

ServerProcess::~ServerProcess() {
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void ServerProcess::drain_pipes(std::chrono::milliseconds wait) {
  pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
  char buffer[8192];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? stdout_ : stderr_).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

std::optional<std::string> ServerProcess::wait_for_listening(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string marker = "listening on http://";
  while (Clock::now() < deadline) {
    if (const auto at = stdout_.find(marker); at != std::string::npos) {
      const auto start = at + marker.size();
      const auto end = stdout_.find(' ', start);
      if (end != std::string::npos) return stdout_.substr(start, end - start);
    }
    if (exit_code_ || wait_for_exit(std::chrono::milliseconds(0))) return std::nullopt;
    drain_pipes(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

bool ServerProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (stderr_.find(text) != std::string::npos) return true;
    drain_pipes(std::chrono::milliseconds(20));
  }
  return stderr_.find(text) != std::string::npos;
}

void ServerProcess::send_signal(int signal_number) {
  ::kill(pid_, signal_number);
}

std::optional<int> ServerProcess::wait_for_exit(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  const auto deadline = Clock::now() + limit;
  do {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      for (int i = 0; i < 50; ++i) drain_pipes(std::chrono::milliseconds(1));
      return exit_code_;
    }
    drain_pipes(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  if (limit.count() > 0) {
    ::kill(pid_, SIGKILL);
  }
  return std::nullopt;
}

std::string ServerProcess::stdout_text() {
  drain_pipes(std::chrono::milliseconds(0));
  return stdout_;
}

std::string ServerProcess::stderr_text() {
  drain_pipes(std::chrono::milliseconds(0));
  return stderr_;
}

std::optional<HttpReply> http_request(const std::string& address, const std::string& method, const std::string& target,
                                      const std::vector<std::string>& headers, const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  return raw_exchange(address, request);
}

std::optional<HttpReply> raw_exchange(const std::string& address, const std::string& request) {
  return raw_exchange(address, std::vector<std::string>{request}, std::chrono::milliseconds(0));
}

std::optional<HttpReply> raw_exchange(const std::string& address, const std::vector<std::string>& pieces,
                                      std::chrono::milliseconds pause) {
  const auto colon = address.rfind(':');
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      // Stop sending once the server has answered or closed.
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(pause.count())) > 0) break;
    }
    ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
  }
  std::string raw;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto header_end = raw.find("\r\n\r\n");
  if (header_end == std::string::npos) return std::nullopt;
  HttpReply reply;
  reply.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  std::size_t line_start = raw.find("\r\n") + 2;
  while (line_start < header_end) {
    const auto line_end = raw.find("\r\n", line_start);
    const std::string line = raw.substr(line_start, line_end - line_start);
    const auto separator = line.find(':');
    if (separator != std::string::npos) {
      reply.headers[lower(line.substr(0, separator))] = line.substr(line.find_first_not_of(' ', separator + 1));
    }
    line_start = line_end + 2;
  }
  reply.body = raw.substr(header_end + 4);
  if (reply.headers["transfer-encoding"] == "chunked") {
    std::string decoded;
    std::size_t at = 0;
    for (;;) {
      const auto line_end = reply.body.find("\r\n", at);
      if (line_end == std::string::npos) break;
      const std::size_t size = std::stoul(reply.body.substr(at, line_end - at), nullptr, 16);
      if (size == 0) break;
      decoded += reply.body.substr(line_end + 2, size);
      at = line_end + 2 + size + 2;
    }
    reply.body = std::move(decoded);
  }
  return reply;
}

std::string demo_config_text(const std::string& listen, const std::string& extra, const std::string& service_extra) {
  return "listen: " + listen + "\n" +
         "services:\n"
         "  demo:\n"
         "    root: /demo\n"
         "    datasources: [datasources]\n" +
         service_extra +
         "databases:\n"
         "  main:\n"
         "    kind: memory\n" +
         extra;
}

namespace {

// The directories this test process made; removed when it ends, so runs leave nothing behind
// (a demo seed alone is several megabytes).
struct TempDirectories {
  std::mutex mutex;
  std::vector<std::string> paths;
  ~TempDirectories() {
    std::error_code ignored;
    for (const auto& path : paths) std::filesystem::remove_all(path, ignored);
  }
};

TempDirectories& temp_directories() {
  static TempDirectories directories;
  return directories;
}

}  // namespace

std::string write_temp_file(const std::string& name, const std::string& text) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorel-test-XXXXXX").string();
  const char* directory = ::mkdtemp(pattern.data());
  if (directory == nullptr) throw std::runtime_error("cannot make a temporary directory under " + pattern);
  {
    auto& directories = temp_directories();
    std::lock_guard lock(directories.mutex);
    directories.paths.emplace_back(directory);
  }
  const std::string path = std::string(directory) + "/" + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace vorel::server::testing
