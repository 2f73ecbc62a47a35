#include <vorel/ir/function.hpp>

#include <array>

namespace vorel::ir {
namespace {

constexpr std::array<std::string_view, function_count> names = {
    "concat", "contains", "startswith", "endswith", "indexof", "length", "substring", "hassubset",
    "hassubsequence", "tolower", "toupper", "trim", "date", "time", "year", "month", "day", "hour",
    "minute", "second", "fractionalseconds", "totaloffsetminutes", "totalseconds", "now", "mindatetime",
    "maxdatetime", "ceiling", "floor", "round", "has"};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string_view function_name(Function function) noexcept { return names[std::size_t(function)]; }

std::optional<Function> function_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view candidate = names[i];
    if (candidate.size() != name.size()) continue;
    bool equal = true;
    for (std::size_t j = 0; j < name.size() && equal; ++j) equal = ascii_lower(name[j]) == candidate[j];
    if (equal) return Function(i);
  }
  return std::nullopt;
}

}  // namespace vorel::ir
