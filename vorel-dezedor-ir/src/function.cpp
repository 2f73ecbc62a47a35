#include <vorel/ir/function.hpp>

#include <array>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::ir {
namespace {

constexpr std::array<std::string_view, function_count> names = {
    "concat", "contains", "startswith", "endswith", "indexof", "length", "substring", "hassubset",
    "hassubsequence", "tolower", "toupper", "trim", "date", "time", "year", "month", "day", "hour",
    "minute", "second", "fractionalseconds", "totaloffsetminutes", "totalseconds", "now", "mindatetime",
    "maxdatetime", "ceiling", "floor", "round", "has"};

}  // namespace

std::string_view function_name(Function function) noexcept { return names[std::size_t(function)]; }

std::optional<Function> function_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (platform::equals_ignoring_ascii_case(name, names[i])) return Function(i);
  }
  return std::nullopt;
}

}  // namespace vorel::ir
