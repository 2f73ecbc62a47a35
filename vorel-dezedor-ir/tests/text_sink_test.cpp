#include <vorel/ir/text_sink.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

// Counts what arrives, to show that single characters go through the same virtual append.
class CountingSink final : public TextSink {
 public:
  using TextSink::append;
  void append(std::string_view text) override {
    ++calls;
    bytes += text.size();
  }
  int calls = 0;
  std::size_t bytes = 0;
};

void write_pair(TextSink& sink) {
  sink.append("key");
  sink.append('=');
  sink.append(std::string_view("v\0", 2));
}

TEST(TextSink, AppendsTextAndCharactersInOrder) {
  std::string out = "x:";
  StringSink sink(out);
  write_pair(sink);
  EXPECT_EQ(out, std::string("x:key=v\0", 8));

  CountingSink counting;
  write_pair(counting);
  EXPECT_EQ(counting.calls, 3);
  EXPECT_EQ(counting.bytes, 6u);
}

}  // namespace
}  // namespace vorel::ir
