// Fuzzes the option parser: no input may crash it, every error span lies inside the raw text,
// and a filter that parses and prints must parse again from its printed text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/print.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::odata_query;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseLimits limits;
  limits.aliases = {{"p", "1 add @p"}, {"q", "Name"}};
  for (const auto kind : {QueryOptionKind::filter, QueryOptionKind::order_by, QueryOptionKind::apply,
                          QueryOptionKind::compute}) {
    vorel::ir::ExprArena arena;
    auto parsed = parse_query_option(arena, text, limits, kind);
    if (!parsed) {
      if (parsed.error().start > parsed.error().end || parsed.error().end > size) std::abort();
      continue;
    }
    if (kind != QueryOptionKind::filter) continue;
    auto printed = print_filter(arena, std::get<vorel::ir::ExprId>(*parsed));
    if (printed && !parse_filter(*printed, limits)) std::abort();
  }
  return 0;
}
