#pragma once
// The response format of a JSON answer: the checks of Accept and $format, the metadata level,
// IEEE754 compatibility, streaming, the OData-Version and the client's page size; and the
// product's own preferences of the Prefer header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/odata/error.hpp>
#include <vorel/odata/json_values.hpp>

namespace vorel::odata {

/// The product's preferences of one request.
struct RequestPreferences {
  enum class CacheSync : std::uint8_t { none, refetch, request_values_plus_sequences, response_values };
  std::optional<std::string> timezone;
  std::optional<CacheSync> cache_sync_strategy;
  std::optional<std::uint64_t> max_affected;
};

/// Returns nothing when the preference is absent, else its value (absent when written without "=").
[[nodiscard]] std::optional<std::optional<std::string>> find_preference(std::string_view header, std::string_view name);
/// Reads vorel.timezone, vorel.cacheSyncStrategy and vorel.max-affected; a malformed one is refused.
[[nodiscard]] Result<RequestPreferences> read_preferences(std::optional<std::string_view> prefer);

/// The outcome of format negotiation.
struct NegotiatedFormat {
  std::optional<std::uint64_t> max_page_size;
  RequestPreferences preferences;
  std::string odata_version = "4.01";
  bool ieee754_compatible = false;
  bool streaming = false;
  MetadataLevel metadata = MetadataLevel::minimal;
};

/// The request headers and option that negotiation reads.
struct FormatRequest {
  std::optional<std::string_view> accept;
  std::optional<std::string_view> prefer;
  std::optional<std::string_view> odata_max_version;
  std::optional<std::string_view> format;  // $format, decoded
};

/// Checks that the client accepts application/json and reads the parameters that tune it.
[[nodiscard]] Result<NegotiatedFormat> negotiate_format(const FormatRequest& request);
/// Checks that the client accepts text/plain for a raw value or a count.
[[nodiscard]] Result<void> negotiate_raw_format(std::optional<std::string_view> accept);

}  // namespace vorel::odata
