#include <vorel/odata/context_filter.hpp>

#include <fmt/format.h>

#include <vorel/catalog/context.hpp>

#include "engine/value_literal.hpp"

namespace vorel::odata {

Result<std::string> bind_context_references(std::string_view filter, const RequestFacts& facts) {
  std::string bound;
  std::size_t copied = 0;
  for (const auto& reference : catalog::find_context_references(filter)) {
    bound.append(filter.substr(copied, reference.start - copied));
    copied = reference.end;
    const bool context = reference.kind == catalog::ContextReference::Kind::context;
    const auto& values = context ? facts.context_values : facts.user_record;
    const auto found = values.find(reference.name);
    if (found == values.end() || found->second.is_null()) {
      bound += "null";
      continue;
    }
    auto printed = print_typed_literal(found->second);
    if (!printed) {
      if (context) {
        return std::unexpected(invalid_request(fmt::format("the context value `{}` cannot stand in a filter: {}",
                                                           reference.name, printed.error()))
                                   .with_target("Vorel-Context"));
      }
      return std::unexpected(
          internal_error(fmt::format("the user field `{}` has no literal form: {}", reference.name, printed.error())));
    }
    bound += *printed;
  }
  bound.append(filter.substr(copied));
  return bound;
}

}  // namespace vorel::odata
