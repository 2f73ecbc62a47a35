#include <vorel/platform/request_context.hpp>

#include <thread>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

TEST(ThreadRequestId, SetReturnsThePreviousValueAndRestores) {
  EXPECT_EQ(thread_request_id(), std::nullopt);
  EXPECT_EQ(set_thread_request_id("outer"), std::nullopt);
  auto previous = set_thread_request_id("inner");
  EXPECT_EQ(previous, "outer");
  EXPECT_EQ(thread_request_id(), "inner");

  EXPECT_EQ(set_thread_request_id(std::move(previous)), "inner");
  EXPECT_EQ(thread_request_id(), "outer");
  set_thread_request_id(std::nullopt);
  EXPECT_EQ(thread_request_id(), std::nullopt);
}

TEST(ThreadDiagnostic, SetReturnsThePreviousValueAndRestores) {
  const DiagnosticContext outer{"0123456789abcdef0123456789abcdef", std::nullopt};
  const DiagnosticContext inner{"fedcba9876543210fedcba9876543210", "00000000000000000000000000000001"};
  EXPECT_EQ(current_diagnostic(), std::nullopt);
  set_thread_diagnostic(outer);
  auto previous = set_thread_diagnostic(inner);
  EXPECT_EQ(previous, outer);
  EXPECT_EQ(current_diagnostic(), inner);

  set_thread_diagnostic(std::move(previous));
  EXPECT_EQ(current_diagnostic(), outer);
  set_thread_diagnostic(std::nullopt);
  EXPECT_EQ(current_diagnostic(), std::nullopt);
}

TEST(ThreadSlots, AreSeparateForEachThread) {
  set_thread_request_id("main");
  set_thread_diagnostic(DiagnosticContext{"aa", std::nullopt});
  std::optional<std::string> other_request_id = "unset";
  std::optional<DiagnosticContext> other_diagnostic = DiagnosticContext{};
  std::thread([&] {
    other_request_id = thread_request_id();
    other_diagnostic = current_diagnostic();
    set_thread_request_id("other");
  }).join();
  EXPECT_EQ(other_request_id, std::nullopt);
  EXPECT_EQ(other_diagnostic, std::nullopt);
  EXPECT_EQ(thread_request_id(), "main");
  set_thread_request_id(std::nullopt);
  set_thread_diagnostic(std::nullopt);
}

}  // namespace
}  // namespace vorel::platform
