#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {

/// Returns "odata.include-annotations=\"...\"" when the Prefer value includes every one of the
/// server's own instance annotations, else nothing.
[[nodiscard]] std::optional<std::string> include_annotations_item(std::optional<std::string_view> prefer);

/// Returns "odata.maxpagesize=N" for a page size the client's preference set.
[[nodiscard]] std::string maxpagesize_item(std::uint64_t page_size);

/// Adds the items to a streamed read's headers: one Preference-Applied after the others.
void add_preference_applied(ResponseHeaders& headers, const std::vector<std::string>& items);

/// Merges the items into a buffered read's headers: in front of an existing Preference-Applied
/// value, or as a new header.
void merge_preference_applied(ResponseHeaders& headers, const std::vector<std::string>& items);

/// Returns whether the Prefer value asks for odata.track-changes.
[[nodiscard]] bool prefers_track_changes(std::optional<std::string_view> prefer);

}  // namespace vorel::odata
