#pragma once
// An environment a test fills in and hands to code that reads settings through an `EnvLookup`.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::platform::testing {
// `EnvLookup` is a plain function pointer, so the values live in a variable rather than in a
// capture. Each test file gets its own copy, so that what one file's tests leave set never
// reaches another's.
namespace {

std::map<std::string, std::string, std::less<>> fake_env;

std::optional<std::string> lookup(std::string_view name) {
  const auto found = fake_env.find(name);
  if (found == fake_env.end()) return std::nullopt;
  return found->second;
}

}  // namespace
}  // namespace vorel::platform::testing
