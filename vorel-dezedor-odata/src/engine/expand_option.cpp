#include <vorel/odata/query_options.hpp>

#include <unordered_set>

#include <fmt/format.h>

#include <vorel/odata/path_scan.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

ODataError expand_error(ODataError error) { return std::move(error).with_target("$expand"); }

ODataError unbalanced_expand() { return expand_error(invalid_query("$expand has unbalanced parentheses or quotes")); }

// Decodes only the escapes that carry structure, so that an encoded comma or parenthesis
// separates like a plain one; every other escape stays for the option parsers.
std::string decode_structural_escapes(std::string_view value) {
  if (value.find('%') == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const std::string code = platform::ascii_lower(value.substr(i + 1, 2));
      char decoded = 0;
      if (code == "24") decoded = '$';
      else if (code == "27") decoded = '\'';
      else if (code == "28") decoded = '(';
      else if (code == "29") decoded = ')';
      else if (code == "2c") decoded = ',';
      else if (code == "3b") decoded = ';';
      else if (code == "3d") decoded = '=';
      if (decoded != 0) {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

bool options_empty_but_levels(const RequestOptions& options) {
  RequestOptions empty;
  empty.levels = options.levels;
  return request_options_equal(options, empty);
}

[[nodiscard]] Result<ExpandItem> parse_item(std::string_view raw_item, std::uint32_t depth, const OptionLimits& limits) {
  const std::string_view item = platform::trim_unicode_space(raw_item);
  if (item.empty()) return std::unexpected(expand_error(invalid_query("$expand has an empty item")));
  const auto open = scan_separators(item, '(', true, false);
  if (!open) return std::unexpected(unbalanced_expand());
  std::string_view path = item;
  std::optional<std::string_view> options_text;
  if (!open->empty()) {
    const std::size_t at = open->front();
    if (!item.ends_with(')') || at + 1 == item.size()) return std::unexpected(unbalanced_expand());
    path = item.substr(0, at);
    options_text = item.substr(at + 1, item.size() - at - 2);
  }
  const auto decoded = percent_decode_strict(platform::trim_unicode_space(path));
  if (!decoded) return std::unexpected(expand_error(invalid_query("malformed $expand item")));

  ExpandItem result;
  const auto slash = decoded->find('/');
  if (slash != std::string::npos) {
    const std::string_view second = std::string_view(*decoded).substr(slash + 1);
    if (second == "$count") {
      result.count = true;
    } else if (second == "$ref") {
      return std::unexpected(
          expand_error(not_implemented(fmt::format("$expand={}: entity references are not supported", *decoded))));
    } else {
      return std::unexpected(expand_error(
          not_implemented(fmt::format("$expand={}: type-cast and path segments are not supported", *decoded))));
    }
  }
  result.name = decoded->substr(0, slash);
  if (result.name.empty()) return std::unexpected(expand_error(invalid_query("$expand has an empty item")));

  if (options_text) {
    const auto pieces = split_top_level(*options_text, ';', false);
    if (!pieces) return std::unexpected(unbalanced_expand());
    for (const auto piece : *pieces) {
      if (platform::trim_unicode_space(piece).empty()) continue;
      const auto equals = piece.find('=');
      if (equals == std::string_view::npos) {
        return std::unexpected(expand_error(
            invalid_query(fmt::format("expand option `{}` of `{}` has no value", piece, result.name))));
      }
      const auto option_name = percent_decode_strict(platform::trim_unicode_space(piece.substr(0, equals)));
      if (!option_name) return std::unexpected(expand_error(invalid_query("malformed expand option name")));
      if (option_name->starts_with('@')) {
        return std::unexpected(
            expand_error(not_implemented("parameter alias assignment inside $expand is not supported")));
      }
      auto applied = parse_system_options(result.options, *option_name, piece.substr(equals + 1), true, depth + 1,
                                          limits);
      if (!applied) return std::unexpected(std::move(applied.error()));
    }
  }

  if (result.name == "*") {
    if (result.count || !options_empty_but_levels(result.options)) {
      return std::unexpected(expand_error(invalid_query("$expand=* accepts only $levels")));
    }
  } else if (result.count) {
    const auto& o = result.options;
    if (o.compute || o.orderby || o.select || o.top || o.skip || o.count || o.levels || !o.expand.empty()) {
      return std::unexpected(expand_error(invalid_query(fmt::format("{}/$count accepts only $filter", result.name))));
    }
  }
  return result;
}

}  // namespace

Result<std::vector<ExpandItem>> parse_expand(std::string_view value, std::uint32_t depth,
                                                           const OptionLimits& limits) {
  if (depth > limits.expand_depth) {
    return std::unexpected(expand_error(ODataError(
        400, "QueryTooExpensive", fmt::format("$expand is nested more than {} levels deep", limits.expand_depth))));
  }
  const std::string text = decode_structural_escapes(value);
  const auto items = split_top_level(text, ',', false);
  if (!items) return std::unexpected(unbalanced_expand());
  if (items->size() > limits.max_list_items) {
    return std::unexpected(expand_error(ODataError(
        400, "QueryTooExpensive", fmt::format("$expand has more than {} items", limits.max_list_items))));
  }
  std::vector<ExpandItem> result;
  result.reserve(items->size());
  std::unordered_set<std::string_view> names;  // views of the names in `result`, which never reallocates
  names.reserve(items->size());
  for (const auto raw_item : *items) {
    if (limits.stop != nullptr && limits.stop->stop_requested_every()) return std::unexpected(request_timed_out());
    auto item = parse_item(raw_item, depth, limits);
    if (!item) return std::unexpected(std::move(item.error()));
    result.push_back(std::move(*item));
    if (!names.insert(result.back().name).second) {
      return std::unexpected(
          expand_error(invalid_query(fmt::format("{} appears in more than one $expand item", result.back().name))));
    }
  }
  return result;
}

bool request_options_equal(const RequestOptions& a, const RequestOptions& b) {
  if (a.expand.size() != b.expand.size()) return false;
  for (std::size_t i = 0; i < a.expand.size(); ++i) {
    const auto& x = a.expand[i];
    const auto& y = b.expand[i];
    if (x.count != y.count || x.name != y.name || !request_options_equal(x.options, y.options)) return false;
  }
  return a.filter == b.filter && a.orderby == b.orderby && a.select == b.select && a.apply == b.apply &&
         a.compute == b.compute && a.levels == b.levels && a.top == b.top && a.skip == b.skip && a.count == b.count &&
         a.skiptoken == b.skiptoken && a.values == b.values && a.format == b.format && a.text == b.text &&
         a.names == b.names && a.name == b.name && a.pair == b.pair;
}

bool expand_tree_has_compute(const ExpandItem& item) {
  if (item.options.compute) return true;
  for (const auto& nested : item.options.expand) {
    if (expand_tree_has_compute(nested)) return true;
  }
  return false;
}

}  // namespace vorel::odata
