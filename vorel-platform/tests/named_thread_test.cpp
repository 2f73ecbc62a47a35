#include <vorel/platform/named_thread.hpp>

#include <pthread.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

struct NameCase {
  std::string_view name;
  std::string_view kernel_name;
};

constexpr NameCase name_cases[] = {
    {"fesk-request", "fesk-request"},
    {"exactly-15-byte", "exactly-15-byte"},
    {"vorel-dezedor-reactions-stop", "vorel-dezedor-r"},
    {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},          // a 2-byte letter across the limit
    {"abcdefghijklm\xE2\x82\xAC!", "abcdefghijklm"},       // a 3-byte sign across the limit
    {"abcdefghijkl\xE2\x82\xAC!", "abcdefghijkl\xE2\x82\xAC"},  // ends exactly at the limit
};

std::string kernel_thread_name() {
  char buffer[16] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
}

TEST(NamedThread, KernelGetsTheShortNameAndTheThreadKeepsTheFullOne) {
  for (const auto& [name, kernel_name] : name_cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(short_thread_name(name), kernel_name);

    std::string seen_kernel_name;
    std::string seen_full_name;
    auto thread = spawn_named_thread(std::string(name), [&] {
      seen_kernel_name = kernel_thread_name();
      seen_full_name = current_thread_name();
    });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    thread->join();
    EXPECT_EQ(seen_kernel_name, kernel_name);
    EXPECT_EQ(seen_full_name, name);
  }
}

TEST(NamedThread, ThreadNotStartedHereReportsTheKernelName) {
  std::string seen;
  std::thread([&] {
    pthread_setname_np(pthread_self(), "plain-thread");
    seen = current_thread_name();
  }).join();
  EXPECT_EQ(seen, "plain-thread");
}

TEST(NamedThread, GetsTheStackSizeAskedFor) {
  // More than the system's default, so a default-sized stack cannot pass for it.
  constexpr std::size_t asked = (std::size_t{16} << 20) + 1;
  std::size_t stack_size = 0;
  auto thread = spawn_named_thread(
      "stack-check",
      [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
      },
      asked);
  ASSERT_TRUE(thread.has_value()) << thread.error();
  thread->join();
  EXPECT_GE(stack_size, asked);
}

TEST(NamedThread, FailureToStartIsAnErrorValue) {
  bool ran = false;
  auto thread = spawn_named_thread("too-big", [&] { ran = true; }, std::size_t{1} << 60);
  ASSERT_FALSE(thread.has_value());
  EXPECT_NE(thread.error().find("too-big"), std::string::npos) << thread.error();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vorel::platform
