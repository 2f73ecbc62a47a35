#include "log_format.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

using namespace std::chrono;

const system_clock::time_point sample_time =
    sys_days{year{2026} / December / 17} + hours{18} + minutes{51} + seconds{40} +
    microseconds{123456};

TEST(FormatLogLine, JsonPutsFieldsBetweenMessageAndTarget) {
  const std::vector<LogField> fields = {{"listen", std::string("127.0.0.1:8080")},
                                        {"services", std::int64_t{1}}};
  EXPECT_EQ(format_log_line(LogFormat::json, sample_time, "vorel_dezedor_server", LogLevel::info,
                            "server built", fields),
            R"({"timestamp":"2026-12-17T18:51:40.123456Z","level":"INFO",)"
            R"("message":"server built","listen":"127.0.0.1:8080","services":1,)"
            R"("target":"vorel_dezedor_server"})"
            "\n");
}

TEST(FormatLogLine, TextShowsTimeLevelTargetMessageAndFields) {
  const std::vector<LogField> fields = {{"listen", std::string("127.0.0.1:8080")},
                                        {"services", std::int64_t{1}}};
  EXPECT_EQ(format_log_line(LogFormat::text, sample_time, "vorel_dezedor_server", LogLevel::info,
                            "server built", fields),
            "2026-12-17T18:51:40.123456Z  INFO vorel_dezedor_server: server built "
            "listen=127.0.0.1:8080 services=1\n");
  EXPECT_EQ(format_log_line(LogFormat::text, sample_time, "t", LogLevel::warn, "", fields),
            "2026-12-17T18:51:40.123456Z  WARN t: listen=127.0.0.1:8080 services=1\n");
}

struct LevelName {
  LogLevel level;
  std::string_view json;
  std::string_view text;
};

constexpr LevelName level_names[] = {
    {LogLevel::error, "ERROR", "ERROR"}, {LogLevel::warn, "WARN", " WARN"},
    {LogLevel::info, "INFO", " INFO"},   {LogLevel::debug, "DEBUG", "DEBUG"},
    {LogLevel::trace, "TRACE", "TRACE"},
};

TEST(FormatLogLine, NamesLevelsInUpperCase) {
  for (const auto& [level, json, text] : level_names) {
    SCOPED_TRACE(json);
    EXPECT_EQ(format_log_line(LogFormat::json, sample_time, "t", level, "m", {}),
              R"({"timestamp":"2026-12-17T18:51:40.123456Z","level":")" + std::string(json) +
                  R"(","message":"m","target":"t"})" + "\n");
    EXPECT_EQ(format_log_line(LogFormat::text, sample_time, "t", level, "m", {}),
              "2026-12-17T18:51:40.123456Z " + std::string(text) + " t: m\n");
  }
}

struct ValueCase {
  std::string_view name;
  LogValue value;
  std::string_view json;
  std::string_view text;
};

const ValueCase value_cases[] = {
    {"plain string", std::string("ok"), R"("ok")", "ok"},
    {"empty string", std::string(), R"("")", R"("")"},
    {"string with a space", std::string("two words"), R"("two words")", R"("two words")"},
    {"quotes and backslash", std::string(R"(say "hi" \ bye)"), R"("say \"hi\" \\ bye")",
     R"("say \"hi\" \\ bye")"},
    {"backslash alone", std::string(R"(C:\tmp)"), R"("C:\\tmp")", R"("C:\\tmp")"},
    {"control characters", std::string("a\nb\tc\x01\x7f"), R"("a\nb\tc\u0001\u007f")",
     R"("a\nb\tc\u0001\u007f")"},
    {"UTF-8 kept", std::string("caf\xC3\xA9 \xE2\x82\xAC"), "\"caf\xC3\xA9 \xE2\x82\xAC\"",
     "\"caf\xC3\xA9 \xE2\x82\xAC\""},
    {"malformed UTF-8 replaced", std::string("a\xFF\xC3z"), "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"",
     "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"overlong encoding replaced", std::string("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"",
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"negative integer", std::int64_t{-42}, "-42", "-42"},
    {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615",
     "18446744073709551615"},
    {"fraction", 1.5, "1.5", "1.5"},
    {"whole double", 2.0, "2.0", "2.0"},
    {"large double", 1e300, "1e+300", "1e+300"},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), R"("NaN")", "NaN"},
    {"infinity", std::numeric_limits<double>::infinity(), R"("inf")", "inf"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), R"("-inf")", "-inf"},
    {"true", true, "true", "true"},
    {"false", false, "false", "false"},
    {"debug text", DebugText{R"x(Some("x y"))x"}, R"x("Some(\"x y\")")x", R"x(Some("x y"))x"},
    {"debug text with a line break", DebugText{"a\nb"}, R"("a\nb")", R"(a\nb)"},
};

TEST(FormatLogLine, WritesEachKindOfValue) {
  for (const auto& [name, value, json, text] : value_cases) {
    SCOPED_TRACE(name);
    const std::vector<LogField> fields = {{"v", value}};
    EXPECT_EQ(format_log_line(LogFormat::json, sample_time, "t", LogLevel::info, "m", fields),
              R"({"timestamp":"2026-12-17T18:51:40.123456Z","level":"INFO","message":"m","v":)" +
                  std::string(json) + R"(,"target":"t"})" + "\n");
    EXPECT_EQ(format_log_line(LogFormat::text, sample_time, "t", LogLevel::info, "m", fields),
              "2026-12-17T18:51:40.123456Z  INFO t: m v=" + std::string(text) + "\n");
  }
}

TEST(FormatLogLine, KeepsEveryEventOnOneLine) {
  const std::vector<LogField> fields = {{"we\"ird\nname", std::string("x")}};
  EXPECT_EQ(format_log_line(LogFormat::json, sample_time, "t\"1", LogLevel::error,
                            "first\nsecond \"quoted\"", fields),
            R"({"timestamp":"2026-12-17T18:51:40.123456Z","level":"ERROR",)"
            R"("message":"first\nsecond \"quoted\"","we\"ird\nname":"x","target":"t\"1"})"
            "\n");
  EXPECT_EQ(format_log_line(LogFormat::text, sample_time, "t", LogLevel::error,
                            "first\r\nsecond \"quoted\"", {}),
            "2026-12-17T18:51:40.123456Z ERROR t: first\\r\\nsecond \"quoted\"\n");
}

TEST(FormatLogLine, TruncatesTimeToMicrosecondsInUtc) {
  const auto epoch = system_clock::time_point{} + nanoseconds{999};
  EXPECT_TRUE(format_log_line(LogFormat::text, epoch, "t", LogLevel::info, "m", {})
                  .starts_with("1970-01-01T00:00:00.000000Z "));
  const auto leap_day_end = sys_days{year{2024} / February / 29} + hours{23} + minutes{59} +
                            seconds{59} + nanoseconds{999'999'999};
  EXPECT_TRUE(format_log_line(LogFormat::text, leap_day_end, "t", LogLevel::info, "m", {})
                  .starts_with("2024-02-29T23:59:59.999999Z "));
}

}  // namespace
}  // namespace vorel::platform
