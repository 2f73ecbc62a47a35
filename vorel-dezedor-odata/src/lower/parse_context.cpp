#include <cctype>

#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

bool is_alias_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

std::vector<std::string> find_parameter_aliases(std::string_view text) {
  std::vector<std::string> names;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      quoted = !quoted;
      ++i;
    } else if (c == '%' && text.substr(i, 3) == "%27") {
      quoted = !quoted;
      i += 3;
    } else if (c == '@' && !quoted) {
      std::size_t end = i + 1;
      while (end < text.size() && is_alias_char(text[end])) ++end;
      if (end > i + 1) names.emplace_back(text.substr(i + 1, end - i - 1));
      i = end;
    } else {
      ++i;
    }
  }
  return names;
}

odata_query::ParseLimits new_parse_context(const LoweringContext& context, std::string_view text) {
  odata_query::ParseLimits limits;
  if (context.aliases != nullptr) {
    for (const auto& [name, value] : *context.aliases) limits.aliases.emplace(name, value);
  }
  // An alias the request does not supply reads as null.
  for (auto& name : find_parameter_aliases(text)) limits.aliases.try_emplace(std::move(name), "null");
  limits.max_list_items = context.limits().max_list_items;
  limits.max_depth = context.limits().max_expression_depth;
  limits.max_nodes = 100000;
  return limits;
}

}  // namespace vorel::odata::lower
