#include <vorel/odata/page_token.hpp>

#include <charconv>

#include <fmt/format.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/ir_text.hpp>
#include <vorel/odata/json_values.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/percent.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::odata {
namespace {

ODataError token_not_valid() {
  return invalid_query("$skiptoken is not valid for this request").with_target("$skiptoken");
}

std::string top_text(std::optional<std::uint64_t> top) { return top ? std::to_string(*top) : std::string("-"); }

std::string hash_text(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

// The hash covers the binding and every other field of the token, so a token edited by hand or
// issued for another request does not match.
std::uint64_t token_hash(const PageBinding& binding, std::string_view unsigned_text) {
  std::string input = binding.text;
  input.push_back('\n');
  input.append(unsigned_text);
  return fnv1a64(input);
}

std::string encode(std::string_view text) {
  std::string out;
  append_base64url(out, text);
  return out;
}

// "+"? hexadecimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_hash(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "-" for no $top, else an unsigned number.
std::optional<std::optional<std::uint64_t>> parse_top(std::string_view text) {
  if (text == "-") return std::optional<std::uint64_t>();
  auto number = parse_unsigned(text);
  if (!number) return std::nullopt;
  return std::optional<std::uint64_t>(*number);
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

bool hash_matches(std::string_view written, const PageBinding& binding, std::string_view unsigned_text) {
  const auto hash = parse_hash(written);
  return hash && *hash == token_hash(binding, unsigned_text);
}

// Whether the orderby of a keyset-column set runs backwards: the direction of its key, as parsed.
bool descending_order(const std::optional<std::string>& orderby) {
  if (!orderby) return false;
  ir::ExprArena arena;
  auto parsed = odata_query::parse_query_option(arena, *orderby, {}, odata_query::QueryOptionKind::order_by);
  if (!parsed) return false;  // the lowering reports the malformed option
  const auto* items = std::get_if<std::vector<odata_query::OrderItem>>(&*parsed);
  return items != nullptr && !items->empty() && items->front().descending;
}

Result<void> apply_keyset_column_token(const catalog::EntitySet& set, const PageBinding& binding,
                                       RequestOptions& options, std::string_view token) {
  auto text = decode_page_token(token);
  if (!text || text->size() < 2 || !text->starts_with("2.")) {
    return std::unexpected(invalid_query("this set requires a keyset $skiptoken"));
  }
  const auto parts = split_dots(*text);
  if (parts.size() != 4) return std::unexpected(token_not_valid());
  if (!hash_matches(parts[3], binding, text->substr(0, text->size() - parts[3].size()))) {
    return std::unexpected(token_not_valid());
  }
  const auto last = parse_signed(parts[1]);
  const auto top = parse_top(parts[2]);
  if (!last || !top) return std::unexpected(token_not_valid());

  const std::string_view column = set.keyset_ordering->view();
  const auto* property = catalog::find_property_by_name(set.properties, column);
  std::string literal;
  if (property != nullptr && property->type.codec) {
    auto formatted = property->type.codec->format(ir::Value::int64(*last));
    if (!formatted) property = nullptr;
    else literal = "'" + *formatted + "'";
  } else {
    literal = std::to_string(*last);
  }
  if (property == nullptr) {
    return std::unexpected(invalid_query("the keyset cursor value is invalid").with_target("$skiptoken"));
  }
  std::string condition(column);
  condition.append(descending_order(options.orderby) ? " lt " : " gt ");
  condition.append(literal);
  const std::string encoded = odata_query::percent_encode_query_value(condition);
  options.filter = options.filter ? "(" + *options.filter + ")%20and%20" + encoded : encoded;
  options.skip = 0;
  options.top = *top;
  return {};
}

Result<void> apply_plain_token(const PageBinding& binding, RequestOptions& options, std::string_view token) {
  auto text = decode_page_token(token);
  if (!text) return std::unexpected(token_not_valid());
  if (text->starts_with("3.")) {
    std::string_view rest = std::string_view(*text).substr(2);
    const auto first = rest.find('.');
    if (first == std::string_view::npos) return std::unexpected(token_not_valid());
    const std::string_view top_part = rest.substr(0, first);
    rest.remove_prefix(first + 1);
    const auto second = rest.find('.');
    if (second == std::string_view::npos) return std::unexpected(token_not_valid());
    const std::string_view hash_part = rest.substr(0, second);
    rest.remove_prefix(second + 1);
    const std::string unsigned_text = fmt::format("3.{}..{}", top_part, rest);
    if (!hash_matches(hash_part, binding, unsigned_text)) return std::unexpected(token_not_valid());
    const auto top = parse_top(top_part);
    if (!top) return std::unexpected(token_not_valid());
    std::vector<ir::Value> values;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon == std::string_view::npos) return std::unexpected(token_not_valid());
      const auto length = parse_unsigned(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
      if (!length || *length > rest.size()) return std::unexpected(token_not_valid());
      const std::string_view item = rest.substr(0, std::size_t(*length));
      rest.remove_prefix(std::size_t(*length));
      if (!platform::is_valid_utf8(item)) return std::unexpected(token_not_valid());
      ir::ExprArena arena;
      auto root = ir::text::parse_values(arena, item);
      if (!root) return std::unexpected(token_not_valid());
      const auto* literal = arena.node(*root).get_if<ir::LiteralExpr>();
      if (literal == nullptr || literal->value.kind() == ir::ValueKind::row ||
          literal->value.kind() == ir::ValueKind::rows) {
        return std::unexpected(token_not_valid());
      }
      values.push_back(literal->value);
    }
    if (values.empty()) return std::unexpected(token_not_valid());
    options.values = std::move(values);
    options.top = *top;
    return {};
  }
  const auto parts = split_dots(*text);
  if (parts.size() != 4 || parts[0] != "1") return std::unexpected(token_not_valid());
  if (!hash_matches(parts[3], binding, text->substr(0, text->size() - parts[3].size()))) {
    return std::unexpected(token_not_valid());
  }
  const auto skip = parse_unsigned(parts[1]);
  const auto top = parse_top(parts[2]);
  if (!skip || !top) return std::unexpected(token_not_valid());
  options.skip = *skip;
  options.top = *top;
  return {};
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= std::uint8_t(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

PageBinding page_binding(std::string_view path, const std::vector<std::string_view>& parameters) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  PageBinding binding{std::string(path)};
  binding.text.push_back('?');
  bool first = true;
  for (const std::string_view kept : kept_link_options(parameters)) {
    if (!first) binding.text.push_back('&');
    binding.text.append(kept);
    first = false;
  }
  return binding;
}

std::string offset_page_token(const PageBinding& binding, std::uint64_t next_skip,
                              std::optional<std::uint64_t> remaining_top) {
  std::string text = fmt::format("1.{}.{}.", next_skip, top_text(remaining_top));
  text.append(hash_text(token_hash(binding, text)));
  return encode(text);
}

std::string keyset_column_page_token(const PageBinding& binding, std::int64_t last,
                                     std::optional<std::uint64_t> remaining_top) {
  std::string text = fmt::format("2.{}.{}.", last, top_text(remaining_top));
  text.append(hash_text(token_hash(binding, text)));
  return encode(text);
}

std::string cursor_page_token(const PageBinding& binding, std::span<const ir::Value> values,
                              std::optional<std::uint64_t> remaining_top) {
  std::string items;
  for (const auto& value : values) {
    const std::string literal = value.text();
    items.append(fmt::format("{}:{}", literal.size(), literal));
  }
  const std::string top = top_text(remaining_top);
  const std::uint64_t hash = token_hash(binding, fmt::format("3.{}..{}", top, items));
  return encode(fmt::format("3.{}.{}.{}", top, hash_text(hash), items));
}

std::optional<std::string> decode_page_token(std::string_view token) {
  auto text = catalog::base64url_decode(token);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::string next_page_link(std::string_view service_root, std::string_view path,
                           const std::vector<std::string_view>& parameters, std::string_view token) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string link(service_root);
  link.push_back('/');
  link.append(path);
  return next_page_link_from(std::move(link), parameters, token);
}

std::string next_page_link_from(std::string link, const std::vector<std::string_view>& parameters,
                                std::string_view token) {
  link.push_back('?');
  for (const std::string_view kept : kept_link_options(parameters)) {
    link.append(kept);
    link.push_back('&');
  }
  link.append("$skiptoken=");
  link.append(token);
  return link;
}

Result<void> apply_page_token(const catalog::ServiceCatalog& catalog, std::string_view set_name,
                              const PageBinding& binding, RequestOptions& options) {
  if (!options.skiptoken) return {};
  const std::string token = std::move(*options.skiptoken);
  options.skiptoken.reset();
  if (options.skip || options.top) {
    return std::unexpected(
        invalid_query("$skiptoken must not be combined with $skip or $top").with_target("$skiptoken"));
  }
  const auto* set = catalog::find_entity_set_by_name(catalog.sets(), set_name);
  if (set != nullptr && set->keyset_ordering) return apply_keyset_column_token(*set, binding, options, token);
  return apply_plain_token(binding, options, token);
}

}  // namespace vorel::odata
