#include <vorel/odata/query_options.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/platform/cancel_scope.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {

Result<QueryOptions> parse_query_options(std::string_view query_text, const OptionLimits& limits) {
  // A "+" is a space everywhere in the query; a plus sign is sent as %2B.
  const std::string text = plus_as_space(query_text);
  QueryOptions result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t amp = std::min(text.find('&', start), text.size());
    const std::string_view piece = std::string_view(text).substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    if (limits.stop != nullptr && limits.stop->stop_requested_every()) return std::unexpected(request_timed_out());
    result.pieces.emplace_back(piece);
    const auto equals = piece.find('=');
    const std::string_view raw_name = piece.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    const auto name = percent_decode_strict(raw_name);
    if (!name) return std::unexpected(invalid_query(fmt::format("malformed option name `{}`", raw_name)));
    if (name->starts_with('@')) {
      std::string alias = name->substr(1);
      if (result.aliases.contains(alias)) {
        return std::unexpected(
            invalid_query(fmt::format("parameter alias `@{}` is given more than once", alias)).with_target("@" + alias));
      }
      result.aliases.emplace(std::move(alias), std::string(value));
    } else if (auto applied = parse_system_options(result.options, *name, value, false, 1, limits); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }
  return result;
}

}  // namespace vorel::odata
