#include <vorel/odata/resource_url.hpp>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>

namespace vorel::odata {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Percent-encodes the literal, keeping ' and : as they are so that keys stay readable.
void append_encoded_literal(std::string& out, std::string_view literal) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char c : literal) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte) || c == '\'' || c == ':') {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
  }
}

std::string plain_literal(const ir::Value& value) {
  switch (value.kind()) {
    case ir::ValueKind::boolean: return *value.get_if<bool>() ? "true" : "false";
    case ir::ValueKind::int64: return std::to_string(*value.get_if<std::int64_t>());
    case ir::ValueKind::decimal: return ir::decimal_text(*value.get_if<ir::Decimal>());
    case ir::ValueKind::string: {
      std::string text = "'";
      for (const char c : value.get_if<ir::StringValue>()->text.view()) {
        if (c == '\'') text.push_back('\'');
        text.push_back(c);
      }
      text.push_back('\'');
      return text;
    }
    default: break;
  }
  std::string text = value.text();
  const auto kind = value.kind();
  const auto first = text.find('\'');
  if (first != std::string::npos && text.size() > first + 1 && text.ends_with('\'') &&
      kind != ir::ValueKind::duration && kind != ir::ValueKind::binary) {
    return text.substr(first + 1, text.size() - first - 2);
  }
  return text;
}

}  // namespace

void append_key_literal_text(std::string& out, const ir::Value& value) {
  append_encoded_literal(out, plain_literal(value));
}

Result<void> append_key_value_text(std::string& out, const catalog::EdmType* type, const ir::Value& value) {
  if (type == nullptr || !type->codec || value.is_null()) {
    append_key_literal_text(out, value);
    return {};
  }
  auto text = type->codec->format(value);
  if (!text) return std::unexpected(internal_error_with_message(std::move(text.error().message)));
  append_key_literal_text(out, ir::Value::string(*text));
  return {};
}

Result<void> append_key_predicate_text(std::string& out, const std::vector<KeyValueRef>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys.size() > 1) {
      if (i > 0) out.push_back(',');
      out.append(keys[i].name);
      out.push_back('=');
    }
    if (auto written = append_key_value_text(out, keys[i].type, *keys[i].value); !written) {
      ODataError error = std::move(written.error());
      error.message = fmt::format("key `{}`: {}", keys[i].name, error.message);
      return std::unexpected(std::move(error));
    }
  }
  return {};
}

Result<std::string> entity_url(std::string_view service_root, std::string_view set,
                               const std::vector<KeyValueRef>& keys) {
  std::string url(service_root);
  url.push_back('/');
  url.append(set);
  url.push_back('(');
  if (auto written = append_key_predicate_text(url, keys); !written) {
    return std::unexpected(internal_error_with_message(fmt::format("`{}`: {}", set, written.error().message)));
  }
  url.push_back(')');
  return url;
}

}  // namespace vorel::odata
