#include "service_build/build_warnings.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/platform/log_capture.hpp>

namespace vorel::server::service_build {
namespace {

std::string text_of(const platform::LogValue* value) {
  if (value == nullptr) return "<absent>";
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  if (const auto* debug = std::get_if<platform::DebugText>(value)) return debug->text;
  return "<other>";
}

TEST(UnguardedWriteWarning, NamesBothWaysToDeclareTheIntent) {
  EXPECT_EQ(unguarded_write_warning({"Feed", {"rule `r1`", "a hierarchy"}}),
            "Feed: a write decides over the stored record (rule `r1`, a hierarchy), and with no transactions another "
            "writer can change it before the write lands: set `concurrency: guarded` once the handler checks expected "
            "values, or `concurrency: lastWriteWins` to say the last write is meant to win");
}

TEST(LogBuildWarnings, LogsEachWarningInTheBuildsOrder) {
  const platform::LogCapture capture("vorel_dezedor_server=warn");
  const std::vector<UnguardedWrite> writes = {{"Feed", {"a hierarchy"}}};
  const std::vector<std::string> cross = {"cross"};
  const std::vector<metadata::ModelDiagnostic> diagnostics = {
      {.data_source = "Orders", .message = "no key", .kind = metadata::ModelDiagnosticKind::no_key},
      {.data_source = "Lines", .message = "hidden", .field = "secret", .kind = metadata::ModelDiagnosticKind::hidden_field},
  };
  const std::vector<std::string> context = {"Context value `tenant` has no authorising rule, ..."};
  const std::vector<std::string> skipped = {"Skipped { data_source: \"A\" }"};
  const std::vector<std::string> opened = {"Orders: read", "Orders: operation approve"};
  log_build_warnings("shop", {.unguarded_writes = writes,
                              .cross_database = cross,
                              .diagnostics = diagnostics,
                              .unchecked_context = context,
                              .skipped_conditions = skipped,
                              .security_default_open = true,
                              .open_entry_points = opened});
  const auto events = capture.events();
  std::vector<std::string> messages;
  for (const auto& event : events) {
    messages.push_back(event.message);
    EXPECT_EQ(event.level, platform::LogLevel::warn);
    EXPECT_EQ(event.target, "vorel_dezedor_server");
    EXPECT_EQ(text_of(event.field("service")), "shop");
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "a read-first write is not guarded",
                          "a navigation across databases relates text keys by code point",
                          "metadata diagnostic",
                          "metadata diagnostic",
                          "unchecked request context used for security",
                          "an Kelvo condition is not enforced over OData",
                          "security.default is open: these entry points have no access rule and are open to anyone",
                      }));
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(text_of(events[0].field("warning")), unguarded_write_warning(writes[0]));
  EXPECT_EQ(text_of(events[2].field("field")), "None");
  EXPECT_EQ(text_of(events[2].field("kind")), "NoKey");
  EXPECT_EQ(text_of(events[3].field("field")), "Some(\"secret\")");
  EXPECT_EQ(text_of(events[3].field("data_source")), "Lines");
  EXPECT_EQ(text_of(events[3].field("detail")), "hidden");
  EXPECT_EQ(text_of(events[5].field("skipped")), skipped[0]);
  EXPECT_EQ(text_of(events[6].field("opened")), "[\"Orders: read\", \"Orders: operation approve\"]");
}

TEST(LogBuildWarnings, OpenEntryPointsAreReportedOnlyWhenTheDefaultIsOpen) {
  const platform::LogCapture capture("vorel_dezedor_server=warn");
  const std::vector<std::string> opened = {"Orders: read"};
  log_build_warnings("shop", {.security_default_open = false, .open_entry_points = opened});
  log_build_warnings("shop", {.security_default_open = true});
  EXPECT_TRUE(capture.events().empty());
}

TEST(SkippedConditionText, IsTheRecordsDebugForm) {
  EXPECT_EQ(skipped_condition_text({"Orders", "visibleWhen", "the operator 'iBetween'", "note"}),
            R"(Skipped { data_source: "Orders", field: Some("note"), attribute: "visibleWhen", reason: "the operator 'iBetween'" })");
  EXPECT_EQ(skipped_condition_text({"Or\"ders", "operationBindings[0].requiresWhen", "why", std::nullopt}),
            R"(Skipped { data_source: "Or\"ders", field: None, attribute: "operationBindings[0].requiresWhen", reason: "why" })");
}

}  // namespace
}  // namespace vorel::server::service_build
