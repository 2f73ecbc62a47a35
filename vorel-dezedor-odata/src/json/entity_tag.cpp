#include <vorel/odata/entity_tag.hpp>

#include <charconv>

#include <vorel/ir/decimal.hpp>
#include <vorel/odata/json_values.hpp>

namespace vorel::odata {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void write_etag_part(std::string& out, const ir::Value& value) {
  switch (value.kind()) {
    case ir::ValueKind::null:
      out.push_back('!');
      return;
    case ir::ValueKind::int64: {
      char digits[24];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value.get_if<std::int64_t>());
      out.append(digits, end);
      return;
    }
    case ir::ValueKind::decimal: {
      const std::size_t start = out.size();
      ir::append_decimal_text(out, *value.get_if<ir::Decimal>());
      if (out.find('.', start) != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
      }
      return;
    }
    case ir::ValueKind::string:
      escape_tag_text(out, value.get_if<ir::StringValue>()->text.view());
      return;
    case ir::ValueKind::binary:
      append_base64url(out, value.get_if<ir::BinaryValue>()->bytes.view());
      return;
    case ir::ValueKind::enum_: {
      char digits[24];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value.get_if<ir::EnumValue>()->value);
      out.append(digits, end);
      return;
    }
    default:
      break;
  }
  if (auto text = value.plain_text()) {
    escape_tag_text(out, *text);
  } else {
    out.append("%00");
  }
}

void write_entity_tag(std::string& out, std::span<const ir::Value* const> values) {
  out.append("W/\"");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back('~');
    write_etag_part(out, *values[i]);
  }
  out.push_back('"');
}

std::string entity_tag_text(std::span<const ir::Value> values) {
  std::vector<const ir::Value*> pointers;
  pointers.reserve(values.size());
  for (const auto& value : values) pointers.push_back(&value);
  std::string out;
  write_entity_tag(out, pointers);
  return out;
}

EntityTags parse_entity_tags(std::string_view value) {
  std::string_view text = trim(value);
  if (text == "*") return {EntityTags::Kind::any, {}};
  EntityTags tags{EntityTags::Kind::list, {}};
  const EntityTags invalid{EntityTags::Kind::invalid, {}};
  while (true) {
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    if (text.starts_with("W/")) {
      text.remove_prefix(2);
      if (text.empty()) return invalid;
    }
    if (!text.starts_with('"')) return invalid;
    text.remove_prefix(1);
    const auto close = text.find('"');
    if (close == std::string_view::npos) return invalid;
    tags.tags.emplace_back(text.substr(0, close));
    text.remove_prefix(close + 1);
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    if (text.empty()) break;
    if (text.front() != ',') return invalid;
    text.remove_prefix(1);
  }
  return tags;
}

std::optional<EngineResponse> apply_if_none_match(const EngineRequest& request, std::uint16_t status,
                                                  const ResponseHeaders& headers) {
  if (!request.if_none_match || status != 200) return std::nullopt;
  const std::string* tag = nullptr;
  for (const auto& [name, value] : headers) {
    if (equals_ignoring_case(name, "etag")) {
      tag = &value;
      break;
    }
  }
  if (tag == nullptr) return std::nullopt;
  const EntityTags wanted = parse_entity_tags(*request.if_none_match);
  if (wanted.kind == EntityTags::Kind::invalid) return std::nullopt;
  std::string_view opaque = *tag;
  if (opaque.starts_with("W/")) opaque.remove_prefix(2);
  while (opaque.starts_with('"')) opaque.remove_prefix(1);
  while (opaque.ends_with('"')) opaque.remove_suffix(1);
  bool matched = wanted.kind == EntityTags::Kind::any;
  for (const auto& candidate : wanted.tags) matched = matched || candidate == opaque;
  if (!matched) return std::nullopt;
  std::string_view version = "4.01";
  if (request.odata_max_version) {
    const std::string_view max = trim(*request.odata_max_version);
    if (max.starts_with("4.0") && !max.starts_with("4.01")) version = "4.0";
  }
  EngineResponse response;
  response.status = 304;
  response.headers.emplace_back("ETag", *tag);
  response.headers.emplace_back("OData-Version", std::string(version));
  return response;
}

}  // namespace vorel::odata
