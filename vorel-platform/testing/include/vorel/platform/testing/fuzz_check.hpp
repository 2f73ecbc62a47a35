#pragma once
// The one way a fuzz target reports a broken property: print what broke and abort, which
// libFuzzer records as a finding (with the input) and the replay driver as a failed test.
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace vorel::platform::testing {

/// Aborts with `what`, the caller's line and `detail` (a text the property was checked on) when
/// `condition` is false.
inline void fuzz_require(bool condition, std::string_view what, std::string_view detail = {},
                         std::source_location where = std::source_location::current()) {
  if (!condition) {
    std::fprintf(stderr, "fuzz property broken at %s:%u: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "  on: %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
  }
}

}  // namespace vorel::platform::testing
