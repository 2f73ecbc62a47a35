#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::platform {
class StopCheck;
}

namespace vorel::odata {

struct ExpandItem;

/// The bounds within which one query text is read.
struct OptionLimits {
  std::uint16_t expand_depth = 8;        // how deep $expand may nest
  std::uint32_t max_list_items = 10000;  // most items of one $expand list
  platform::StopCheck* stop = nullptr;   // consulted between items: the deadline and a client gone; none: never
};

/// The value of $levels: a count from 1, or max.
struct ExpandLevels {
  struct Max {
    friend bool operator==(Max, Max) = default;
  };
  std::variant<std::uint32_t, Max> value;

  friend bool operator==(const ExpandLevels&, const ExpandLevels&) = default;
};

/// The system query options of one request or of one $expand item. Expression texts stay as
/// written (percent-encoded); the query parser reads them later.
struct RequestOptions {
  std::optional<std::string> filter;
  std::optional<std::string> orderby;
  std::optional<std::string> select;
  std::optional<std::string> apply;  // never inside an expand item
  std::optional<std::string> compute;
  std::vector<ExpandItem> expand;
  std::optional<ExpandLevels> levels;  // only inside an expand item
  std::optional<std::uint64_t> top;    // at most 2^63-1
  std::optional<std::uint64_t> skip;   // at most 2^63-1
  std::optional<bool> count;
  std::optional<std::string> skiptoken;  // decoded; never inside an expand item
  // Filled by later stages.
  std::optional<std::vector<ir::Value>> values;
  std::optional<std::string> format;  // decoded; never inside an expand item
  std::optional<std::string> text;
  std::vector<ir::SharedText> names;
  std::optional<ir::SharedText> name;
  std::optional<std::pair<std::vector<ir::SharedText>, ir::SharedText>> pair;
};

/// One item of an $expand list.
struct ExpandItem {
  std::string name;  // "*" for every navigation
  bool count = false;
  RequestOptions options;
};

/// The options of one query text, with its pieces and parameter aliases.
struct QueryOptions {
  RequestOptions options;
  std::vector<std::string> pieces;                         // every non-empty piece, "+" as "%20"
  std::unordered_map<std::string, std::string> aliases;  // decoded name without "@" -> raw value
};

/// Reads a raw query text (without "?") into its options.
[[nodiscard]] Result<QueryOptions> parse_query_options(std::string_view query_text, const OptionLimits& limits);

/// Applies one option (decoded name, raw value) to `options`.
[[nodiscard]] Result<void> parse_system_options(RequestOptions& options, std::string_view name, std::string_view value,
                                                bool inside_expand, std::uint32_t depth, const OptionLimits& limits);

/// Reads the value of $top or $skip.
[[nodiscard]] Result<std::uint64_t> parse_non_negative_option(std::string_view value, std::string_view option_name);

/// Builds the error of an option given twice; `name` is lower case without "$".
[[nodiscard]] ODataError duplicate_option_error(std::string_view name);

/// Reads an $expand value at `depth` (1 for the request's own).
[[nodiscard]] Result<std::vector<ExpandItem>> parse_expand(std::string_view value, std::uint32_t depth,
                                                           const OptionLimits& limits);

/// Compares two option records field by field.
[[nodiscard]] bool request_options_equal(const RequestOptions& a, const RequestOptions& b);

/// Returns whether the item, or any item nested below it, has a $compute.
[[nodiscard]] bool expand_tree_has_compute(const ExpandItem& item);

}  // namespace vorel::odata
