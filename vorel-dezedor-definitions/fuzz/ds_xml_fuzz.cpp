// Fuzzes the .ds.xml reader: no input may crash it or get past its size and nesting limits, every
// failure has a text, and a definition it accepts is consistent and valid JSON: its object
// written as JSON reads back equal, its id is the object's `id` (or `ID`) and its fields are the
// object's `fields` elements in order.
#include <cstdint>
#include <string_view>

#include <vorel/definitions/parse.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "definition_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::definitions;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = parse_ds_xml(text);
  if (!result) {
    fuzz_require(!to_text(result.error()).empty(), "error has a text");
    return 0;
  }
  fuzz::check_definition(*result);
  return 0;
}
