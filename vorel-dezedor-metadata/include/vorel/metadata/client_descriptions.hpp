#pragma once
// What a service's published CSDL already says about each data source, read back in the shape of
// a definition (ID, attributes, fields) so that definitions can be compared with it.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns one description per entity set (container order), then per function import, or why the
/// text has no qualified entity container ("no $EntityContainer", "container name is not
/// qualified", "schema {} missing", "container missing") or does not parse.
[[nodiscard]] std::expected<std::vector<platform::Json>, std::string> describe_client_sources(std::string_view csdl_json);

/// Returns the descriptions by their `ID` (or, without any `ID` member, `id`) text; a later one
/// replaces an earlier one of the same ID; values without such a text are dropped.
[[nodiscard]] std::map<std::string, platform::Json, std::less<>> description_id_pairs(std::vector<platform::Json> descriptions);

}  // namespace vorel::metadata
