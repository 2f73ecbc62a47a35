#include <vorel/ir/function.hpp>

#include <gtest/gtest.h>

namespace vorel::ir {
namespace {

TEST(FunctionFromName, IgnoresAsciiCaseOnly) {
  struct Case { std::string_view name; std::optional<Function> expected; };
  const Case cases[] = {
      {"SubstringOf", std::nullopt}, {"TOLOWER", Function::tolower}, {"totaloffsetminutes", Function::totaloffsetminutes},
      {"concat", Function::concat}, {"Has", Function::has}, {"", std::nullopt}, {"concat ", std::nullopt},
      // "\xC3\x84" is a capital A with diaeresis; its lower-case form is another byte sequence.
      {"h\xC3\x84s", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(function_from_name(name), expected) << name;
  for (std::size_t i = 0; i < function_count; ++i) {
    EXPECT_EQ(function_from_name(function_name(Function(i))), Function(i));
  }
  EXPECT_EQ(std::uint8_t(Function::has), 29);
}

}  // namespace
}  // namespace vorel::ir
