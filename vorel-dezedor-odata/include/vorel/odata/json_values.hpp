#pragma once
// The text pieces of OData JSON responses that sit around and inside entity objects. Everything
// is appended to the caller's buffer; no value goes through a temporary string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::odata {

/// The odata.metadata level of a response, as one byte.
enum class MetadataLevel : std::uint8_t { minimal = 0, none = 1, full = 2 };

/// Returns "minimal", "none" or "full".
[[nodiscard]] std::string_view metadata_level_name(MetadataLevel level) noexcept;

/// The settings of one JSON response.
struct JsonWriteSettings {
  std::string service_root;  // without a trailing "/"
  MetadataLevel metadata = MetadataLevel::minimal;
  bool ieee754_compatible = false;  // Int64 and Decimal values and counts are JSON strings
  bool short_prefix = false;        // control information is "@name" instead of "@odata.name"
};

/// Returns "application/json;odata.metadata=<level>" and ";IEEE754Compatible=true" when asked.
[[nodiscard]] std::string json_content_type(bool ieee754_compatible, MetadataLevel level);

/// Appends a quoted JSON string: `"` and `\` escaped, \b \f \n \r \t, other controls as \u00xx;
/// every other byte (UTF-8 and "/" included) as it is.
void write_json_string(std::string& out, std::string_view text);
/// Appends a double: "NaN", "INF" and "-INF" as JSON strings, finite values in their shortest
/// round-trip form with ".0" on whole numbers ("0.0", "-0.0", "1.5", "1e+300").
void write_double(std::string& out, double value);
/// Appends HH:MM:SS, then "." and the fraction without trailing zeros when there is one.
void write_time_of_day(std::string& out, std::uint32_t seconds, std::uint32_t nanoseconds);
/// Appends YYYY-MM-DD.
void write_date(std::string& out, ir::Date date);
/// Appends the local date and time of the instant and its offset ("Z" or "+hh:mm").
void write_date_time_offset(std::string& out, const ir::DateTimeOffset& value);
/// Appends an ISO 8601 duration ("P1DT1H1M1.5S", "PT0S", "-PT30S").
void write_duration(std::string& out, const ir::Duration& value);
/// Appends the 36-character hyphenated lower-case hexadecimal text.
void write_guid_text(std::string& out, const ir::Guid& guid);
/// Appends unpadded base64url text of the bytes.
void append_base64url(std::string& out, std::string_view bytes);
/// Copies a text for an entity tag, writing bytes below 0x21, from 0x7F up and each of
/// ! " % , \ ~ as "%XX".
void escape_tag_text(std::string& out, std::string_view text);

/// Returns the name of a piece of control information: "@odata.<name>" or "@<name>".
[[nodiscard]] std::string control_name(const JsonWriteSettings& settings, std::string_view name);

/// Appends "@odata.count":n, the number quoted under IEEE754 compatibility.
void write_count(std::string& out, const JsonWriteSettings& settings, std::uint64_t count);

/// Appends `{`, the context member when given, the count when known before the rows, `"value":[`.
void write_collection_head(std::string& out, const JsonWriteSettings& settings,
                           std::optional<std::string_view> context_url, std::optional<std::uint64_t> count);

/// The link that closes a collection page.
struct PageLink {
  enum class Kind : std::uint8_t { next, delta };
  Kind kind = Kind::next;
  std::string url;
};

/// Appends `]`, the count member when given, the link when given, and `}`.
void write_page_links(std::string& out, const JsonWriteSettings& settings, std::optional<std::uint64_t> count,
                      const PageLink* link);

/// Returns the raw "name=value" parameters that a next-page link keeps: every one whose name,
/// percent-decoded, lower-cased and without one leading "$", is not top, skip or skiptoken.
[[nodiscard]] std::vector<std::string_view> kept_link_options(const std::vector<std::string_view>& parameters);

/// Splits a raw query text at "&" into its non-empty parameters, as received.
[[nodiscard]] std::vector<std::string_view> raw_query_parameters(std::string_view query);

}  // namespace vorel::odata
