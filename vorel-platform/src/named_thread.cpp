#include <vorel/platform/named_thread.hpp>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace vorel::platform {
namespace {

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(std::uint64_t));

// Linux keeps 16 bytes of a thread name, the terminating zero included.
constexpr std::size_t kernel_name_limit = 15;

thread_local std::optional<std::string> thread_name;

struct StartPackage {
  std::string name;
  std::move_only_function<void()> body;
};

void run_body(std::move_only_function<void()>& body) noexcept {
  body();
}

extern "C" void* thread_entry(void* argument) {
  std::unique_ptr<StartPackage> package(static_cast<StartPackage*>(argument));
  const std::string kernel_name(short_thread_name(package->name));
  pthread_setname_np(pthread_self(), kernel_name.c_str());
  thread_name = std::move(package->name);
  auto body = std::move(package->body);
  package.reset();
  run_body(body);
  return nullptr;
}

std::size_t page_rounded(std::size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  size = std::max<std::size_t>(size, PTHREAD_STACK_MIN);
  return (size + page_size - 1) / page_size * page_size;
}

std::string start_failure(const std::string& name, int code) {
  return fmt::format("failed to start thread {}: {}", name, std::strerror(code));
}

}  // namespace

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    if (joinable_) std::terminate();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (joinable_) std::terminate();
}

void NamedThread::join() {
  if (!joinable_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joinable_ = false;
}

void NamedThread::detach() {
  if (!joinable_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  joinable_ = false;
}

std::expected<NamedThread, std::string> spawn_named_thread(std::string name, std::move_only_function<void()> body,
                                                           std::optional<std::size_t> stack_size) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return std::unexpected(start_failure(name, code));
  if (stack_size) {
    if (int code = pthread_attr_setstacksize(&attributes, page_rounded(*stack_size)); code != 0) {
      pthread_attr_destroy(&attributes);
      return std::unexpected(start_failure(name, code));
    }
  }
  auto package = std::make_unique<StartPackage>(StartPackage{name, std::move(body)});
  pthread_t handle{};
  const int code = pthread_create(&handle, &attributes, thread_entry, package.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(start_failure(name, code));
  package.release();  // the new thread owns it now
  NamedThread thread;
  thread.handle_ = static_cast<std::uint64_t>(handle);
  thread.joinable_ = true;
  return thread;
}

std::string_view short_thread_name(std::string_view name) noexcept {
  if (name.size() <= kernel_name_limit) return name;
  std::size_t end = kernel_name_limit;
  // Back off over continuation bytes so that a multi-byte character is dropped whole.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

const std::string& current_thread_name() {
  if (!thread_name) {
    char buffer[kernel_name_limit + 1] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    thread_name.emplace(buffer);
  }
  return *thread_name;
}

}  // namespace vorel::platform
