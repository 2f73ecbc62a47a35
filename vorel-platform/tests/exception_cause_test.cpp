#include <vorel/platform/exception_cause.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

struct Custom {};

template <class Thrown>
std::exception_ptr thrown(Thrown value) {
  try {
    throw value;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ExceptionCause, GivesWhatForStandardExceptionsAndTheTypeOtherwise) {
  struct Case {
    std::exception_ptr error;
    std::string cause;
  };
  const Case cases[] = {
      {thrown(std::runtime_error("label lookup failed")), "label lookup failed"},
      {thrown(std::out_of_range("index 9")), "index 9"},
      {thrown(std::bad_alloc()), "std::bad_alloc"},
      {thrown(42), "an exception of type int"},
      {thrown(Custom{}), "an exception of type vorel::platform::(anonymous namespace)::Custom"},
      {nullptr, "no exception"},
  };
  for (const auto& [error, cause] : cases) {
    EXPECT_EQ(exception_cause(error), cause);
  }
}

TEST(ExceptionCause, ReadsTheExceptionBeingHandled) {
  try {
    throw std::system_error(std::make_error_code(std::errc::connection_reset), "read");
  } catch (...) {
    EXPECT_EQ(current_exception_cause().rfind("read: ", 0), 0u);
  }
  try {
    throw 'x';
  } catch (...) {
    EXPECT_EQ(current_exception_cause(), "an exception of type char");
  }
}

}  // namespace
}  // namespace vorel::platform
