#include <vorel/platform/log_filter.hpp>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/platform/log_install.hpp>

namespace vorel::platform {
namespace {

struct FilterCase {
  std::string_view filter;
  std::string_view target;
  LogLevel level;
  bool expected;
};

constexpr FilterCase filter_cases[] = {
    // The default: warnings from everything, information from the server's own targets.
    {default_log_filter_text, "vorel_dezedor_server", LogLevel::info, true},
    {default_log_filter_text, "vorel_dezedor_server", LogLevel::debug, false},
    {default_log_filter_text, "vorel_dezedor::batch", LogLevel::info, true},
    {default_log_filter_text, "fesk_server", LogLevel::info, true},
    {default_log_filter_text, "hyper_util::client", LogLevel::info, false},
    {default_log_filter_text, "hyper_util::client", LogLevel::warn, true},
    {default_log_filter_text, "hyper_util::client", LogLevel::error, true},
    // Bare levels, any case.
    {"debug", "anything", LogLevel::debug, true},
    {"debug", "anything", LogLevel::trace, false},
    {"TRACE", "anything", LogLevel::trace, true},
    {"Warn", "anything", LogLevel::info, false},
    {"off", "anything", LogLevel::error, false},
    // Without a bare level, targets no directive names are off.
    {"vorel=trace", "other", LogLevel::error, false},
    {"vorel=trace", "vorel", LogLevel::trace, true},
    {"", "anything", LogLevel::error, false},
    // A directive matches every target its text starts with.
    {"vorel=debug", "vorel_dezedor::error", LogLevel::debug, true},
    {"vorel=debug", "vorelx", LogLevel::debug, true},
    {"vorel_dezedor=debug", "vorel", LogLevel::error, false},
    // The longest matching directive wins, in whatever order they are written.
    {"vorel=debug,vorel_dezedor=warn", "vorel_dezedor_server", LogLevel::info, false},
    {"vorel_dezedor=warn,vorel=debug", "vorel_dezedor_server", LogLevel::info, false},
    {"vorel_dezedor=warn,vorel=debug", "vorel_other", LogLevel::debug, true},
    {"trace,vorel=off", "vorel_dezedor", LogLevel::error, false},
    {"trace,vorel=off", "elsewhere", LogLevel::trace, true},
    // A repeated target or bare level takes its last value.
    {"vorel=debug,vorel=error", "vorel", LogLevel::warn, false},
    {"error,info", "anything", LogLevel::info, true},
    // Levels are case-insensitive, targets are not; blanks and empty directives are skipped.
    {"vorel=DEBUG", "vorel", LogLevel::debug, true},
    {"Vorel=trace", "vorel", LogLevel::error, false},
    {" ,warn , vorel = debug ,,", "vorel", LogLevel::debug, true},
    {" ,warn , vorel = debug ,,", "other", LogLevel::warn, true},
    {"vorel_dezedor::batch=trace", "vorel_dezedor::batch", LogLevel::trace, true},
    {"vorel_dezedor::batch=trace", "vorel_dezedor::error", LogLevel::trace, false},
};

TEST(LogFilter, DecidesByLongestPrefixThenBareLevel) {
  for (const auto& [filter_text, target, level, expected] : filter_cases) {
    SCOPED_TRACE(testing::Message() << "filter \"" << filter_text << "\" target " << target
                                    << " level " << int(level));
    auto filter = parse_log_filter(filter_text);
    ASSERT_TRUE(filter.has_value()) << filter.error();
    EXPECT_EQ(filter->enabled(target, level), expected);
    // The second answer comes from the per-target cache and must not differ.
    EXPECT_EQ(filter->enabled(target, level), expected);
  }
}

struct BadFilter {
  std::string_view text;
  std::string_view error;
};

constexpr BadFilter bad_filters[] = {
    {"vorel=loud",
     "directive `vorel=loud` has unknown level `loud` (off, error, warn, info, debug, trace)"},
    {"warn,vorel=", "directive `vorel=` has unknown level `` (off, error, warn, info, debug, trace)"},
    {"a=b=c", "directive `a=b=c` has unknown level `b=c` (off, error, warn, info, debug, trace)"},
    {"=info", "directive `=info` has no target before `=`"},
    {"info, verbose",
     "directive `verbose` is neither a level (off, error, warn, info, debug, trace) nor "
     "target=level"},
    {"vorel_dezedor", "directive `vorel_dezedor` is neither a level (off, error, warn, info, "
                      "debug, trace) nor target=level"},
};

TEST(LogFilter, RejectsBadDirectivesNamingThem) {
  for (const auto& [text, error] : bad_filters) {
    SCOPED_TRACE(text);
    const auto filter = parse_log_filter(text);
    ASSERT_FALSE(filter.has_value());
    EXPECT_EQ(filter.error(), error);
  }
}

// Targets are compared by content: a buffer reused for another target must not be answered
// from the first target's cache entry.
TEST(LogFilter, CachesByTargetTextNotByAddress) {
  auto filter = parse_log_filter("warn,vorel=debug");
  ASSERT_TRUE(filter.has_value());
  std::string target = "vorel_a";
  EXPECT_TRUE(filter->enabled(target, LogLevel::debug));
  target = "other_a";
  EXPECT_FALSE(filter->enabled(target, LogLevel::debug));
  EXPECT_TRUE(filter->enabled(target, LogLevel::warn));
}

// More targets than the cache holds, checked from several threads at once: every answer must
// match the directives, cached or not.
TEST(LogFilter, AnswersConsistentlyAcrossThreadsAndManyTargets) {
  auto filter = parse_log_filter("warn,vorel=debug,vorel_dezedor=error");
  ASSERT_TRUE(filter.has_value());
  constexpr int num_targets = 3000;
  std::vector<std::string> targets;
  for (int i = 0; i < num_targets; ++i) {
    const char* prefixes[] = {"vorel_", "vorel_dezedor_", "other_"};
    targets.push_back(prefixes[i % 3] + std::to_string(i));
  }
  std::vector<int> wrong_answers(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < num_targets; ++i) {
          const int kind = i % 3;
          const bool debug_expected = kind == 0;
          const bool warn_expected = kind != 1;
          if (filter->enabled(targets[i], LogLevel::debug) != debug_expected ||
              filter->enabled(targets[i], LogLevel::warn) != warn_expected ||
              !filter->enabled(targets[i], LogLevel::error)) {
            ++wrong_answers[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong_answers, std::vector<int>(4, 0));
}

struct FilterChoice {
  std::optional<std::string_view> vorel_log;
  std::optional<std::string_view> config_level;
  std::string_view expected;
};

const FilterChoice filter_choices[] = {
    {std::nullopt, std::nullopt, default_log_filter_text},
    {std::nullopt, "trace", "trace"},
    {"vorel=debug", "trace", "vorel=debug"},
    {"   ", "trace", "trace"},
    {"", "trace", "trace"},
    {" \t vorel=debug,info \n", std::nullopt, "vorel=debug,info"},
    // Unicode white space: ideographic space, no-break space, line separator.
    {"\u3000debug\u00A0\u2028", std::nullopt, "debug"},
    {"\u3000", std::nullopt, default_log_filter_text},
    // A value that is not UTF-8 counts as unset.
    {"debug\xff", "error", "error"},
    {std::nullopt, " \t", default_log_filter_text},
    {std::nullopt, " debug ", "debug"},
    // The first non-blank source is taken as it is, even if it will not parse.
    {"vorel=loud", "info", "vorel=loud"},
};

TEST(ChooseLogFilterText, TakesTheFirstNonBlankSource) {
  for (const auto& [vorel_log, config_level, expected] : filter_choices) {
    SCOPED_TRACE(testing::Message() << "VOREL_LOG " << vorel_log.value_or("<unset>")
                                    << ", log.level " << config_level.value_or("<unset>"));
    EXPECT_EQ(choose_log_filter_text(vorel_log, config_level), expected);
  }
}

TEST(ChooseLogFilterText, ReadsVorelLogFromTheEnvironment) {
  ASSERT_EQ(::setenv("VOREL_LOG", "  vorel=trace ", 1), 0);
  EXPECT_EQ(choose_log_filter_text("info"), "vorel=trace");
  ASSERT_EQ(::setenv("VOREL_LOG", " ", 1), 0);
  EXPECT_EQ(choose_log_filter_text("info"), "info");
  ASSERT_EQ(::unsetenv("VOREL_LOG"), 0);
  EXPECT_EQ(choose_log_filter_text(std::nullopt), default_log_filter_text);
}

}  // namespace
}  // namespace vorel::platform
