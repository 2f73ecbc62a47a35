#pragma once
// JSON text a test writes, parsed; text that does not parse fails the test and gives null.
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <vorel/platform/json.hpp>

namespace vorel::metadata::testing {

inline platform::Json parse(std::string_view text) {
  auto parsed = platform::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : platform::Json();
}

/// The same with every object's members sorted by name, for comparisons that ignore member order.
inline platform::Json parse_sorted(std::string_view text) {
  platform::Json json = parse(text);
  platform::sort_members_by_name_recursive(json);
  return json;
}

}  // namespace vorel::metadata::testing
