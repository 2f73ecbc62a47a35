#include <vorel/catalog/codes.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vorel::catalog {
namespace {

struct OptionInfo {
  std::string_view option;
  std::string_view annotation;
};

constexpr std::array<OptionInfo, 7> options = {{
    {"$filter", "Capabilities.FilterRestrictions/Filterable"},
    {"$orderby", "Capabilities.SortRestrictions/Sortable"},
    {"$count", "Capabilities.CountRestrictions/Countable"},
    {"$skip", "Capabilities.SkipSupported"},
    {"$expand", "Capabilities.ExpandRestrictions/Expandable"},
    {"$search", "Capabilities.SearchRestrictions/Searchable"},
    {"$select", "Capabilities.SelectSupport/Supported"},
}};

constexpr std::array<std::string_view, 5> methods = {"GET", "POST", "PATCH", "PUT", "DELETE"};

}  // namespace

std::string_view option_text(QueryOptionKind kind) noexcept { return options[std::size_t(kind)].option; }

std::string_view method_text(RequestMethod method) noexcept { return methods[std::size_t(method)]; }

std::optional<RequestMethod> parse_method(std::string_view text) noexcept {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  if (upper == "MERGE") return RequestMethod::patch;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    if (upper == methods[i]) return RequestMethod(i);
  }
  return std::nullopt;
}

std::optional<QueryOptionRefusal> refuse_query_option(const std::vector<QueryOptionKind>& refused_options,
                                                      std::string_view set_name, QueryOptionKind kind) {
  if (std::find(refused_options.begin(), refused_options.end(), kind) == refused_options.end()) return std::nullopt;
  const OptionInfo& info = options[std::size_t(kind)];
  return QueryOptionRefusal{kind, fmt::format("`{}` does not take {} ({} is false)", set_name, info.option, info.annotation)};
}

}  // namespace vorel::catalog
