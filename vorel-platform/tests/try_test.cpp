#include <vorel/platform/try.hpp>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

struct Failure {
  int code;
  std::string message;
};
template <class T>
using Outcome = std::expected<T, Failure>;

Outcome<int> number(int value, int& calls) {
  ++calls;
  if (value < 0) return std::unexpected(Failure{value, "negative: " + std::to_string(value)});
  return value;
}

// Adds the numbers and stops at the first negative one; `steps` counts the additions made.
Outcome<int> sum(const std::vector<int>& values, int& calls, int& steps) {
  int total = 0;
  for (const int value : values) {
    VOREL_TRY_ASSIGN(const int next, number(value, calls));
    total += next;
    ++steps;
  }
  return total;
}

Outcome<void> check(int value, int& calls) {
  ++calls;
  if (value == 0) return std::unexpected(Failure{0, "zero"});
  return {};
}

Outcome<int> checked_count(const std::vector<int>& values, int& calls) {
  int passed = 0;
  for (const int value : values) {
    if (value != 7) VOREL_TRY_CHECK(check(value, calls));  // one statement, so an unbraced `if` is fine
    ++passed;
  }
  return passed;
}

TEST(TryAssign, PassesTheFirstFailureUpUnchangedAndStopsThere) {
  struct Case {
    std::vector<int> values;
    int total;       // when no value fails
    int failure;     // the failing value's code otherwise
    int calls;
    int steps;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0},
      {{1, 2, 3}, 6, 0, 3, 3},
      {{-4}, 0, -4, 1, 0},
      {{1, -2, -3, 4}, 0, -2, 2, 1},
      {{5, 6, -1}, 0, -1, 3, 2},
  };
  for (const auto& c : cases) {
    int calls = 0;
    int steps = 0;
    const auto result = sum(c.values, calls, steps);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(steps, c.steps);
    if (c.failure == 0) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, c.total);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, c.failure);
      EXPECT_EQ(result.error().message, "negative: " + std::to_string(c.failure));
    }
  }
}

Outcome<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }

Outcome<int> unbox_into(std::unique_ptr<int>& target) {
  VOREL_TRY_ASSIGN(target, boxed(41));  // assigns an existing lvalue, moving a move-only value
  VOREL_TRY_ASSIGN(auto second, boxed(1));
  return *target + *second;
}

TEST(TryAssign, MovesMoveOnlyValuesIntoNewAndExistingTargets) {
  std::unique_ptr<int> target;
  const auto result = unbox_into(target);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(*target, 41);
}

TEST(TryCheck, ReturnsTheFailureOfAVoidResult) {
  int calls = 0;
  EXPECT_EQ(checked_count({1, 7, 2}, calls).value_or(-1), 3);
  EXPECT_EQ(calls, 2);
  calls = 0;
  const auto failed = checked_count({1, 0, 2}, calls);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "zero");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vorel::platform
