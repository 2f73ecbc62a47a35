#include <vorel/metadata/etag_setting.hpp>

#include <fmt/format.h>

#include <vorel/metadata/definition_values.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::string_view shape_message = "etag: is none, native, {columns: [...]} or {sql: \"...\"}";
constexpr std::string_view mapping_message =
    "etag: a mapping has exactly one key, `columns` (a list) or `sql` (an expression)";

[[nodiscard]] std::expected<EtagSetting, std::string> columns_from_texts(const std::vector<std::string_view>& texts) {
  EtagSetting setting{.kind = EtagSetting::Kind::columns};
  for (const std::string_view text : texts) {
    const std::string_view name = trim_white_space(text);
    if (!name.empty()) setting.columns.emplace_back(name);
  }
  if (setting.columns.empty()) return std::unexpected(std::string("etag: columns names no property"));
  return setting;
}

[[nodiscard]] std::expected<EtagSetting, std::string> from_mapping(const platform::JsonObject& mapping) {
  if (mapping.size() != 1) return std::unexpected(std::string(mapping_message));
  const auto& member = *mapping.begin();
  if (member.name == "sql") {
    const std::string* sql = member.value.if_string();
    if (sql == nullptr || trim_white_space(*sql).empty()) return std::unexpected(std::string(mapping_message));
    return EtagSetting{.kind = EtagSetting::Kind::sql, .sql = *sql};
  }
  if (member.name != "columns" || !member.value.is_array()) return std::unexpected(std::string(mapping_message));
  std::vector<std::string_view> texts;
  for (const Json& element : *member.value.if_array()) {
    const std::string* text = element.if_string();
    if (text == nullptr) return std::unexpected(std::string("etag: columns is a list of property names"));
    texts.push_back(*text);
  }
  return columns_from_texts(texts);
}

[[nodiscard]] std::expected<EtagSetting, std::string> from_etag_fields(const Json& definition) {
  const std::string* listed = text_member(definition, "etagFields");
  if (listed == nullptr) return EtagSetting{};
  std::vector<std::string_view> texts;
  std::string_view rest = *listed;
  for (;;) {
    const std::size_t comma = rest.find(',');
    texts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return columns_from_texts(texts);
}

}  // namespace

std::expected<EtagSetting, std::string> parse_etag_setting(const Json& definition) {
  if (!definition.is_object()) return EtagSetting{};
  const Json* etag = definition.find("etag");
  if (etag == nullptr || etag->is_null()) return from_etag_fields(definition);
  switch (etag->kind()) {
    case platform::JsonKind::boolean:
      if (*etag->as_bool()) return std::unexpected(std::string(shape_message));
      return EtagSetting{.kind = EtagSetting::Kind::none};
    case platform::JsonKind::string: {
      const std::string_view text = trim_white_space(*etag->if_string());
      if (text == "none" || text == "false") return EtagSetting{.kind = EtagSetting::Kind::none};
      if (text == "native") return EtagSetting{.kind = EtagSetting::Kind::native};
      return std::unexpected(
          fmt::format("etag: `{}` is not none, native, {{columns: [...]}} or {{sql: \"...\"}}", text));
    }
    case platform::JsonKind::object:
      return from_mapping(*etag->if_object());
    default:
      return std::unexpected(std::string(shape_message));
  }
}

}  // namespace vorel::metadata
