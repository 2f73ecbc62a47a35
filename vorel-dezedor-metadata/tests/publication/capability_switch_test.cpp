#include <vorel/metadata/capability_switch.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

struct SwitchCase {
  std::string_view definition;  // JSON
  std::string_view key;
  bool off;
  std::string_view diagnostic;  // empty: none
};

constexpr SwitchCase switch_cases[] = {
    {R"({"filterable":false})", "filterable", true, ""},
    {R"({"filterable":"false"})", "filterable", true, ""},
    {R"({"filterable":"False"})", "filterable", false,
     R"(filterable must be true or false, not "False"; the set is not restricted by it)"},
    {R"({"insertable":true})", "insertable", false, ""},
    {R"({"insertable":"true"})", "insertable", false, ""},
    {R"({})", "insertable", false, ""},
    {R"([false])", "insertable", false, ""},
    {R"({"countable":0})", "countable", false, "countable must be true or false, not 0; the set is not restricted by it"},
    {R"({"selectSupport":null})", "selectSupport", false,
     "selectSupport must be true or false, not null; the set is not restricted by it"},
    {R"({"sortable":[false]})", "sortable", false,
     "sortable must be true or false, not [false]; the set is not restricted by it"},
};

TEST(SetCapabilitySwitch, OffOnlyForFalseAndReportsOtherValues) {
  for (const auto& [definition, key, off, diagnostic] : switch_cases) {
    SCOPED_TRACE(definition);
    DiagnosticList diagnostics;
    const auto json = platform::parse_json(definition);
    ASSERT_TRUE(json);
    EXPECT_EQ(set_capability_switch_off(*json, "Orders", key, diagnostics), off);
    if (diagnostic.empty()) {
      EXPECT_TRUE(diagnostics.empty());
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, diagnostic);
    EXPECT_EQ(diagnostics[0].data_source, "Orders");
    EXPECT_EQ(diagnostics[0].field, std::nullopt);
    EXPECT_EQ(diagnostics[0].kind, ModelDiagnosticKind::not_enforced);
  }
}

}  // namespace
}  // namespace vorel::metadata
