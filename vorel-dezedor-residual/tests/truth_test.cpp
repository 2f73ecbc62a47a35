#include <vorel/residual/truth.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

TEST(AsTruth, NullBooleansAndEverythingElse) {
  EXPECT_EQ(as_truth(ir::Value::null()).value(), Truth::unknown);
  EXPECT_EQ(as_truth(ir::Value::boolean(true)).value(), Truth::true_);
  EXPECT_EQ(as_truth(ir::Value::boolean(false)).value(), Truth::false_);
  const std::pair<ir::Value, std::string_view> refused[] = {
      {ir::Value::int64(1), "evaluation error: expected a boolean, found int64"},
      {ir::Value::string("true"), "evaluation error: expected a boolean, found string"},
  };
  for (const auto& [value, text] : refused) EXPECT_EQ(as_truth(value).error().text(), text);
  EXPECT_EQ(truth_to_value(Truth::unknown), ir::Value::null());
  EXPECT_EQ(truth_to_value(Truth::false_), ir::Value::boolean(false));
}

}  // namespace
}  // namespace vorel::residual
