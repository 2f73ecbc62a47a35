#include "service_build/definition_queries.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::server::service_build {
namespace {

bool lenient_flag(const platform::Json* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return *value->as_bool();
  return value->is_string() && platform::equals_ignoring_ascii_case(*value->if_string(), "true");
}

// A JSON value as it reads inside a message: strings bare, anything else as JSON text.
std::string shown_value(const platform::Json& value) {
  if (value.is_string()) return *value.if_string();
  return platform::to_json_text(value);
}

}  // namespace

std::vector<std::string> quoted_database_names(const std::map<std::string, config::DatabaseSection>& databases) {
  std::vector<std::string> names;
  names.reserve(databases.size());
  for (const auto& entry : databases) names.push_back(fmt::format("`{}`", entry.first));
  return names;
}

std::string ambiguous_database_message(std::string_view id, const std::map<std::string, config::DatabaseSection>& databases) {
  return fmt::format("DataSource `{}`: name its `database` (several are configured: {}), or set the service's `database`",
                     id, fmt::join(quoted_database_names(databases), ", "));
}

bool definition_is_xml(const std::map<std::string, std::filesystem::path>& sources, std::string_view id) {
  const auto source = sources.find(std::string(id));
  if (source == sources.end()) return false;
  const std::string name = source->second.filename().string();
  return name.size() >= 7 && name.ends_with(".ds.xml");
}

void postgres_text_list_fields(TextListFields& fields, std::span<const definitions::TypedField> typed_fields,
                               std::string_view id) {
  for (const definitions::TypedField& field : typed_fields) {
    if (!lenient_flag(field.object.find("multiple"))) continue;
    const platform::Json* type = field.object.find("type");
    if (type != nullptr && type->is_string() && *type->if_string() != "text") continue;
    fields.emplace(std::string(id), field.name);
  }
}

std::expected<std::map<std::string, ConcurrencyMode>, std::string> write_concurrency_modes(
    std::span<const definitions::DataSourceDefinition> definitions) {
  std::map<std::string, ConcurrencyMode> modes;
  for (const definitions::DataSourceDefinition& definition : definitions) {
    const platform::Json* value = definition.object.find("concurrency");
    if (value == nullptr) continue;
    const std::string* text = value->if_string();
    if (text != nullptr && *text == "lastWriteWins") {
      modes[definition.id] = ConcurrencyMode::last_write_wins;
    } else if (text != nullptr && *text == "guarded") {
      modes[definition.id] = ConcurrencyMode::guarded;
    } else {
      return std::unexpected(fmt::format("DataSource `{}`: `{}: {}` is not one of `{}`, `{}`", definition.id,
                                         "concurrency", shown_value(*value), "lastWriteWins", "guarded"));
    }
  }
  return modes;
}

std::expected<std::set<std::string>, std::string> guarded_definitions(
    std::span<const definitions::DataSourceDefinition> definitions) {
  auto modes = write_concurrency_modes(definitions);
  if (!modes) return std::unexpected(std::move(modes.error()));
  std::set<std::string> guarded;
  for (const auto& [id, mode] : *modes) {
    if (mode == ConcurrencyMode::guarded) guarded.insert(id);
  }
  return guarded;
}

}  // namespace vorel::server::service_build
