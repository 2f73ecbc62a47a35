// Fuzzes the option parser with the same text as $filter, $orderby, $apply and $compute: no input
// may crash it, every error span lies inside the raw text, and a filter that prints reads back,
// its printing fixed after one round trip.
#include <cstdint>
#include <string_view>

#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/print.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::odata_query;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseLimits limits;
  limits.aliases = {{"p", "1 add @p"}, {"q", "Name"}, {"r", "'x'"}};
  limits.max_nodes = 2000;
  for (const auto kind : {QueryOptionKind::filter, QueryOptionKind::order_by, QueryOptionKind::apply,
                          QueryOptionKind::compute}) {
    vorel::ir::ExprArena arena;
    auto parsed = parse_query_option(arena, text, limits, kind);
    if (!parsed) {
      fuzz_require(parsed.error().start <= parsed.error().end && parsed.error().end <= size, "error span in text");
      fuzz_require(!parsed.error().message.empty(), "error has a message");
      continue;
    }
    if (kind != QueryOptionKind::filter) continue;
    const auto root = std::get<vorel::ir::ExprId>(*parsed);
    auto printed = print_filter(arena, root);
    if (!printed) continue;
    // The printer writes every negation as "-(...)", a parenthesis level more than "-x" costs.
    ParseLimits reread_limits = limits;
    reread_limits.max_depth = static_cast<std::uint16_t>(limits.max_depth * 2 + 2);
    auto reread = parse_filter(*printed, reread_limits);
    fuzz_require(reread.has_value(), "printed filter parses", *printed);
    // Numbers may change kind on the way (a double 2.0 prints as "2", which reads as an integer;
    // -0.0 prints as "-0", which reads as 0), so it is the second printing that must be fixed.
    auto reprinted = print_filter(*reread->arena, reread->root);
    fuzz_require(reprinted.has_value(), "what the printed filter reads prints", *printed);
    auto third = parse_filter(*reprinted, reread_limits);
    fuzz_require(third.has_value(), "the second printing parses", *reprinted);
    auto fixed = print_filter(*third->arena, third->root);
    fuzz_require(fixed.has_value() && *fixed == *reprinted, "printing is fixed after one round trip", *reprinted);
  }
  return 0;
}
