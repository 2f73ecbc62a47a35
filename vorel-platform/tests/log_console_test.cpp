#include <vorel/platform/log_install.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <vorel/platform/log_filter.hpp>

#include "console_log.hpp"

namespace vorel::platform {
namespace {

struct CollectedLines {
  std::vector<std::string> lines;
  LineWriter writer() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// Returns what follows the leading timestamp, or "<no timestamp>" when the line does not start
// with one shaped like 2026-12-17T18:51:40.123456Z.
std::string after_timestamp(std::string_view line) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
  if (line.size() < shape.size()) {
    return "<no timestamp>";
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) {
      return "<no timestamp>";
    }
  }
  return std::string(line.substr(shape.size()));
}

const std::string bad_filter_warning =
    "ignoring invalid log filter vorel=loud (directive `vorel=loud` has unknown level `loud` "
    "(off, error, warn, info, debug, trace)); using warn,vorel=info,vorel_dezedor=info,"
    "vorel_dezedor_server=info,fesk_server=info,vorel_dezedor_observe=info\n";

TEST(ConsoleLog, ReplacesAnInvalidFilterWithTheDefaultAndSaysSo) {
  CollectedLines output;
  CollectedLines warnings;
  const auto console =
      make_console_log({"vorel=loud", LogFormat::json}, output.writer(), warnings.writer());
  EXPECT_EQ(warnings.lines, std::vector<std::string>{bad_filter_warning});
  EXPECT_TRUE(console.enabled("vorel_dezedor_server", LogLevel::info));
  EXPECT_FALSE(console.enabled("vorel_dezedor_server", LogLevel::debug));
  EXPECT_FALSE(console.enabled("other_crate", LogLevel::info));
  EXPECT_TRUE(console.enabled("other_crate", LogLevel::warn));
}

TEST(ConsoleLog, WritesOneLineInTheChosenFormat) {
  const std::vector<LogField> fields = {{"services", std::int64_t{1}}};
  struct FormatCase {
    LogFormat format;
    std::string_view prefix;  // before the timestamp
    std::string_view rest;    // after it
  };
  constexpr FormatCase cases[] = {
      {LogFormat::json, R"({"timestamp":")",
       R"(","level":"INFO","message":"server built","services":1,)"
       R"("target":"vorel_dezedor_server"})"
       "\n"},
      {LogFormat::text, "", "  INFO vorel_dezedor_server: server built services=1\n"},
  };
  for (const auto& [format, prefix, rest] : cases) {
    SCOPED_TRACE(rest);
    CollectedLines output;
    CollectedLines warnings;
    const auto console = make_console_log({"vorel_dezedor_server=info", format}, output.writer(),
                                          warnings.writer());
    EXPECT_TRUE(warnings.lines.empty());
    console.write("vorel_dezedor_server", LogLevel::info, "server built", fields);
    ASSERT_EQ(output.lines.size(), 1u);
    ASSERT_TRUE(output.lines[0].starts_with(prefix)) << output.lines[0];
    EXPECT_EQ(after_timestamp(std::string_view(output.lines[0]).substr(prefix.size())), rest);
  }
}

// Sends standard error into a file for the lifetime of the object.
class StderrToFile {
 public:
  StderrToFile() {
    char name[] = "/tmp/vorel_log_stderr_XXXXXX";
    file_ = ::mkstemp(name);
    path_ = name;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrToFile() {
    restore();
    ::close(file_);
    std::remove(path_.c_str());
  }
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
      result.push_back(line);
    }
    return result;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string path_;
};

// The only test that installs the process-wide console log: it must see the state before.
TEST(InstallConsoleLog, WritesToStandardErrorAfterTheFirstInstallOnly) {
  StderrToFile redirect;
  EXPECT_FALSE(log_enabled("vorel_dezedor_server", LogLevel::error));
  log_event("vorel_dezedor_server", LogLevel::error, "before install");

  install_console_log({"vorel=loud", LogFormat::text});
  log_event("vorel_dezedor_server", LogLevel::info, "server built",
            {{"services", std::int64_t{1}}});
  log_event("other_crate", LogLevel::info, "not shown by the default filter");
  EXPECT_TRUE(log_enabled("vorel_dezedor_server", LogLevel::info));
  EXPECT_FALSE(log_enabled("other_crate", LogLevel::info));

  install_console_log({"trace", LogFormat::json});  // too late: the first install stays
  log_event("vorel_dezedor_server", LogLevel::debug, "still filtered");
  EXPECT_FALSE(log_enabled("vorel_dezedor_server", LogLevel::debug));
  redirect.restore();

  const auto lines = redirect.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", bad_filter_warning);
  EXPECT_EQ(after_timestamp(lines[1]), "  INFO vorel_dezedor_server: server built services=1");
}

}  // namespace
}  // namespace vorel::platform
