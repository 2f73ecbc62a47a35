#pragma once
// Splitting of raw request text at separators outside quoted literals and nested parentheses.
// Everything works on raw text: a quote is "'" or "%27".
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vorel::odata {

/// Returns the offsets of `separator` at depth 0 outside literals (only the first with
/// `first_only`), or nothing when the text is unbalanced. With `quotes_inside_parentheses_only`,
/// quotes count only inside parentheses.
[[nodiscard]] std::optional<std::vector<std::size_t>> scan_separators(std::string_view text, char separator,
                                                                      bool first_only,
                                                                      bool quotes_inside_parentheses_only);

/// Cuts the text at every top-level separator; nothing when the text is unbalanced.
[[nodiscard]] std::optional<std::vector<std::string_view>> split_top_level(std::string_view text, char separator,
                                                                           bool quotes_inside_parentheses_only);

/// Returns whether the segment is the system segment `literal` ("$ref"), written with "$" or "%24".
[[nodiscard]] bool segment_is(std::string_view segment, std::string_view literal) noexcept;

/// A call written Namespace.Name(arguments).
struct QualifiedCall {
  std::string_view namespace_;
  std::string_view name;
  std::optional<std::string_view> arguments;  // present but empty for "()"
};

/// Reads a qualified call; nothing when the text is not one.
[[nodiscard]] std::optional<QualifiedCall> parse_qualified_call(std::string_view text);

/// Returns the offset of the first "(" byte.
[[nodiscard]] std::optional<std::size_t> find_open_paren(std::string_view text) noexcept;

/// Finds a segment's first top-level "(" (quotes count everywhere) and returns the head before
/// it and the text inside the parentheses; nothing when the segment is unbalanced, or has a "("
/// but does not end with ")" or ends right after it.
struct SegmentParts {
  std::string_view head;
  std::optional<std::string_view> inside;
};
[[nodiscard]] std::optional<SegmentParts> split_segment_parens(std::string_view segment);

}  // namespace vorel::odata
