#include "build/link_tables.hpp"

#include <algorithm>
#include <array>
#include <expected>

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_lookups.hpp>
#include <vorel/metadata/identifier.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 5> navigation_members = {"foreignKey", "inverseName", "owned",
                                                                 "cascadeDelete", "linkName"};

// Checks one foreign-key field of a link table; gives its end or the message of the failed check.
[[nodiscard]] std::expected<LinkEnd, std::string> check_end(const BuildContext& context, std::string_view table,
                                              const std::vector<std::string>& keys, const Json& field) {
  const std::string* name = text_member(field, "name");
  if (name == nullptr) return std::unexpected(std::string("a foreign key field has no name"));
  if (std::find(keys.begin(), keys.end(), *name) == keys.end()) {
    return std::unexpected(
        fmt::format("`{}.{}` must be a primaryKey: the pair of foreign keys is the identity of a link", table, *name));
  }
  const std::string* written = text_member(field, "foreignKey");
  const std::string foreign_key = written != nullptr ? *written : std::string();
  const std::size_t dot = foreign_key.find('.');
  if (dot == std::string::npos) {
    return std::unexpected(
        fmt::format("`{}.{}`: foreignKey `{}` is not `DataSource.field`", table, *name, foreign_key));
  }
  LinkEnd end{.field = *name, .target = foreign_key.substr(0, dot), .target_field = foreign_key.substr(dot + 1)};
  const auto target = context.published_definitions.find(end.target);
  if (target == context.published_definitions.end()) {
    return std::unexpected(
        fmt::format("`{}.{}` references `{}`, which the service does not have", table, *name, end.target));
  }
  const std::vector<std::string> target_keys = key_field_names(target->second);
  if (target_keys.size() != 1 || target_keys.front() != end.target_field) {
    return std::unexpected(fmt::format("`{}.{}` must reference the one-field key of `{}`", table, *name, end.target));
  }
  const std::string* own_type = find_field_type(context.field_types, table, *name);
  const std::string* target_type = find_field_type(context.field_types, end.target, end.target_field);
  if (own_type == nullptr || target_type == nullptr || *own_type != *target_type) {
    return std::unexpected(
        fmt::format("`{}.{}` and `{}.{}` have different types", table, *name, end.target, end.target_field));
  }
  if (const std::string* link_name = text_member(field, "linkName"); link_name != nullptr && !link_name->empty()) {
    if (!is_simple_identifier(*link_name)) {
      return std::unexpected(
          fmt::format("linkName `{}` of `{}.{}` is not a simple identifier", *link_name, table, *name));
    }
    end.link_name = *link_name;
  }
  return end;
}

[[nodiscard]] std::expected<Link, std::string> check_link_table(const BuildContext& context, const std::string& table) {
  const Json& definition = context.merged_definitions.find(table)->second;
  std::vector<const Json*> foreign_keys;
  if (const Json* fields = definition.find("fields"); fields != nullptr && fields->is_array()) {
    for (const Json& field : *fields->if_array()) {
      if (field.is_object() && field.find("foreignKey") != nullptr) foreign_keys.push_back(&field);
    }
  }
  if (foreign_keys.size() != 2) {
    return std::unexpected(
        fmt::format("a linkTable has exactly two foreign key fields; `{}` has {}", table, foreign_keys.size()));
  }
  const std::vector<std::string> keys = key_field_names(definition);
  Link link{.name = table};
  for (std::size_t i = 0; i < 2; ++i) {
    auto end = check_end(context, table, keys, *foreign_keys[i]);
    if (!end) return std::unexpected(std::move(end.error()));
    link.ends[i] = std::move(*end);
  }
  if (keys.size() != 2) {
    return std::unexpected(fmt::format("the primaryKey of `{}` is exactly its two foreign keys", table));
  }
  return link;
}

void strip_navigation_members(Json& published, const Link& link) {
  Json* fields = published.find("fields");
  if (fields == nullptr || !fields->is_array()) return;
  for (Json& field : *fields->if_array()) {
    const std::string* name = field.is_object() ? text_member(field, "name") : nullptr;
    if (name == nullptr || (*name != link.ends[0].field && *name != link.ends[1].field)) continue;
    for (const std::string_view member : navigation_members) field.if_object()->erase(member);
  }
}

}  // namespace

std::vector<std::string> declared_link_tables(const BuildContext& context) {
  std::vector<std::string> declared;
  for (const auto& [id, definition] : context.merged_definitions) {
    if (is_true_value(definition.find("linkTable"))) declared.push_back(id);
  }
  return declared;
}

std::vector<Link> check_link_tables(BuildContext& context, const std::vector<std::string>& declared) {
  std::vector<Link> links;
  for (const std::string& table : declared) {
    auto link = check_link_table(context, table);
    if (!link) {
      push_model_diagnostic(context.diagnostics, table, std::nullopt, ModelDiagnosticKind::link_table,
                            std::move(link.error()));
      continue;
    }
    if (const auto published = context.published_definitions.find(table);
        published != context.published_definitions.end()) {
      strip_navigation_members(published->second, *link);
    }
    links.push_back(std::move(*link));
  }
  return links;
}

}  // namespace vorel::metadata
