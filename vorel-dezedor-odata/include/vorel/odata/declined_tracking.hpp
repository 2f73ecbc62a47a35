#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {

/// Why a change-tracking request is answered as an ordinary read.
enum class DeclineCode : std::uint8_t { query_not_trackable, set_not_tracked, format_not_supported, unavailable };

/// Returns "queryNotTrackable", "setNotTracked", "formatNotSupported" or "unavailable".
[[nodiscard]] std::string_view decline_code_text(DeclineCode code) noexcept;

/// Returns the two refusal annotations as JSON members, without braces.
[[nodiscard]] std::string declined_tracking_annotations(DeclineCode code);

/// Decides whether a tracked read's error may be answered by the plain read instead.
[[nodiscard]] std::optional<DeclineCode> tracking_decline_code(const ODataError& error);

/// Adds the refusal annotations to a 200 read's body, right after its context member or first
/// inside the object; anything else passes unchanged.
[[nodiscard]] ReadOutcome declined_tracking_body(StreamedResponse response, DeclineCode code);

}  // namespace vorel::odata
