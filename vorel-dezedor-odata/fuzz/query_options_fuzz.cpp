// Fuzzes the reading of a URL query text into system options and aliases: no input may crash it,
// and the pieces it keeps, joined again, read into the same options and aliases.
#include <cstdint>
#include <string>
#include <string_view>

#include <vorel/odata/query_options.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::odata;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const OptionLimits limits;
  auto options = parse_query_options(text, limits);
  if (!options) {
    fuzz_require(!options.error().message.empty(), "error has a message");
    return 0;
  }
  std::string joined;
  for (const auto& piece : options->pieces) {
    fuzz_require(!piece.empty(), "pieces are not empty");
    if (!joined.empty()) joined += '&';
    joined += piece;
  }
  auto again = parse_query_options(joined, limits);
  fuzz_require(again.has_value(), "the kept pieces read again");
  fuzz_require(request_options_equal(again->options, options->options), "the kept pieces give the same options");
  fuzz_require(again->aliases == options->aliases, "the kept pieces give the same aliases");
  fuzz_require(again->pieces == options->pieces, "the kept pieces are kept again");
  return 0;
}
