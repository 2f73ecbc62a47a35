#include <vorel/metadata/requires_lowering.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using Kind = RequiresLowering::Kind;

struct RequiresCase {
  std::string_view text;
  Kind kind;  // a requirement here is always the deny-everyone one
};

constexpr RequiresCase requires_cases[] = {
    {" FALSE ", Kind::requirement},
    {"${false}", Kind::requirement},
    {"${${False}}}", Kind::requirement},
    {"${ true }", Kind::unrestricted},
    {"True", Kind::unrestricted},
    {"null", Kind::requirement},
    {"'no'", Kind::unrestricted},
    {"\"\"", Kind::unrestricted},
    {"0", Kind::unrestricted},
    {"-1.5e3", Kind::unrestricted},
    // Texts that read the request need the `requires` parser; until then they are denied.
    {"$userId", Kind::unsupported},
    {"$userId == 'alice'", Kind::unsupported},
    {"$userId && true", Kind::unsupported},
    {"5 < $values.qty", Kind::unsupported},
    {"$session.tenant == 'a'", Kind::unsupported},
    {"1 == 1", Kind::unsupported},
    {"'a' 'b'", Kind::unsupported},
    {"'it\\'s'", Kind::unsupported},
    {"truely", Kind::unsupported},
    {"", Kind::unsupported},
    {"\xff", Kind::unsupported},
};

TEST(LowerRequires, ConstantsDecideAndEverythingElseIsDenied) {
  const std::vector<std::string> context_values{"tenant"};
  for (const auto& [text, kind] : requires_cases) {
    SCOPED_TRACE(text);
    const auto lowered = lower_requires(text, context_values);
    EXPECT_EQ(lowered.kind, kind);
    if (kind == Kind::requirement) {
      EXPECT_EQ(lowered.requirement, catalog::AccessExpr::deny_everyone());
    } else {
      EXPECT_FALSE(lowered.requirement);
    }
  }
}

TEST(LowerRequires, NeverAllowsATextThatReadsTheRequest) {
  const std::vector<std::string> context_values{"tenant"};
  for (const std::string_view text : {"$userId != null", "${$userId}", "$servletRequest.getHeader('x') == 'a'",
                                      "!$userId", "'a' == $values.x || true"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(lower_requires(text, context_values).kind, Kind::unrestricted);
  }
}

}  // namespace
}  // namespace vorel::metadata
