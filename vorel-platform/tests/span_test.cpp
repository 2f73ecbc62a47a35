#include <vorel/platform/span.hpp>

#include <thread>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

TEST(Span, EmptySpanHasNoNameAndNoFields) {
  const Span none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.name(), "");
  EXPECT_TRUE(none.fields().empty());
  EXPECT_TRUE(current_span().empty());
}

TEST(Span, CopiesShareOneNameAndFieldList) {
  const Span request("vorel_dezedor.request", {{"method", std::string("GET")}});
  const Span copy = request;  // NOLINT: the copy is the point
  EXPECT_EQ(&copy.name(), &request.name());
  EXPECT_EQ(copy.fields(), (std::vector<LogField>{{"method", std::string("GET")}}));
}

TEST(EnteredSpan, RestoresThePreviousSpanWhenNestedGuardsEnd) {
  const Span outer("outer", {});
  const Span inner("inner", {{"depth", std::int64_t{2}}});
  {
    EnteredSpan enter_outer(outer);
    EXPECT_EQ(current_span().name(), "outer");
    {
      EnteredSpan enter_inner(inner);
      EXPECT_EQ(current_span().name(), "inner");
      {
        EnteredSpan enter_none{Span()};
        EXPECT_TRUE(current_span().empty());
      }
      EXPECT_EQ(current_span().name(), "inner");
    }
    EXPECT_EQ(current_span().name(), "outer");
  }
  EXPECT_TRUE(current_span().empty());
}

TEST(EnteredSpan, IsCurrentOnlyOnItsOwnThread) {
  const Span job("vorel_dezedor.job", {});
  EnteredSpan enter(job);
  bool other_thread_saw_none = false;
  std::string handed_over_name;
  std::thread([&, handed = current_span()] {
    other_thread_saw_none = current_span().empty();
    EnteredSpan enter_there(handed);
    handed_over_name = current_span().name();
  }).join();
  EXPECT_TRUE(other_thread_saw_none);
  EXPECT_EQ(handed_over_name, "vorel_dezedor.job");
  EXPECT_EQ(current_span().name(), "vorel_dezedor.job");
}

}  // namespace
}  // namespace vorel::platform
