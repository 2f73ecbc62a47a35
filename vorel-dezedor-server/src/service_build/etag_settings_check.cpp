#include "service_build/etag_settings_check.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <vorel/backend/provider.hpp>
#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;
using catalog::EtagMode;

const definitions::DataSourceDefinition* definition_of(std::span<const definitions::DataSourceDefinition> definitions,
                                                 std::string_view id) {
  const auto found = std::ranges::find_if(definitions, [&](const definitions::DataSourceDefinition& d) { return d.id == id; });
  return found == definitions.end() ? nullptr : &*found;
}

bool is_computed(const EntitySet& set, std::string_view property) {
  return catalog::find_arc_str(set.computed_properties, property);
}

// Pass 1: a `columns` declaration names only properties the set publishes. Other forms, and
// forms the model already refused, are left to the resolved settings.
std::optional<std::string> check_declared_columns(const EntitySet& set, const definitions::DataSourceDefinition* definition) {
  if (definition == nullptr) return std::nullopt;
  const platform::Json* etag = definition->object.find("etag");
  const platform::Json* columns = etag != nullptr ? etag->find("columns") : nullptr;
  const platform::JsonArray* list = columns != nullptr ? columns->if_array() : nullptr;
  if (list == nullptr) return std::nullopt;
  for (const platform::Json& column : *list) {
    const std::string* name = column.if_string();
    if (name == nullptr) continue;
    if (catalog::find_property_by_name(set.properties, *name) == nullptr) {
      return fmt::format("DataSource `{}`: etag column `{}` is not a property clients can read: name a field the set "
                         "publishes",
                         set.name.view(), *name);
    }
  }
  return std::nullopt;
}

// The placeholders of an SQL tag other than `{row}`, in order of appearance, or the refusal.
std::expected<std::vector<ir::SharedText>, std::string> sql_placeholders(const EntitySet& set,
                                                                          std::string_view expression) {
  std::vector<ir::SharedText> names;
  std::size_t position = 0;
  while ((position = expression.find('{', position)) != std::string_view::npos) {
    const std::size_t close = expression.find('}', position + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(fmt::format("DataSource `{}`: etag: sql has a `{{` without its `}}`", set.name.view()));
    }
    const std::string_view name = expression.substr(position + 1, close - position - 1);
    position = close + 1;
    if (name == "row") continue;  // always the row, even where a property is called "row"
    if (catalog::find_property_by_name(set.properties, name) == nullptr || is_computed(set, name)) {
      return std::unexpected(fmt::format(
          "DataSource `{}`: etag: sql names `{{{}}}`, which is neither `{{row}}` nor a stored property of the set",
          set.name.view(), name));
    }
    names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> check_resolved_setting(const EntitySet& set, const EtagCheckInputs& inputs) {
  const std::string_view name = set.name.view();
  const service_build::SetDatabaseHandle* store = nullptr;
  if (inputs.stores != nullptr) {
    const auto found = inputs.stores->find(std::string(name));
    if (found != inputs.stores->end() && found->second.backend) store = &found->second;
  }
  std::vector<ir::SharedText> read_columns;
  switch (set.etag.kind) {
    case EtagMode::Kind::none:
      return std::nullopt;
    case EtagMode::Kind::native:
      if (store == nullptr) {
        return fmt::format("DataSource `{}`: etag: native needs a set stored in a database that offers it", name);
      }
      if (!store->backend->facts().row_version_expression) {
        return fmt::format("DataSource `{}`: etag: native is not offered by database `{}` ({}): name the columns that "
                           "hold a version, or an SQL expression",
                           name, store->database, store->backend->name());
      }
      return std::nullopt;
    case EtagMode::Kind::sql: {
      if (store == nullptr) return fmt::format("DataSource `{}`: etag: sql needs a set stored in a SQL database", name);
      // The SQL providers are the transactional ones; the memory store evaluates no SQL.
      if (!store->backend->facts().is_transactional) {
        return fmt::format("DataSource `{}`: etag: sql is not available on database `{}` ({})", name, store->database,
                           store->backend->name());
      }
      auto placeholders = sql_placeholders(set, set.etag.expression.view());
      if (!placeholders) return std::move(placeholders.error());
      read_columns = std::move(*placeholders);
      break;
    }
    case EtagMode::Kind::columns:
      for (const ir::SharedText& column : set.etag.columns) {
        if (is_computed(set, column.view())) {
          return fmt::format("DataSource `{}`: etag column `{}` is computed by the server, not stored: a token needs a "
                             "column of the table",
                             name, column.view());
        }
      }
      read_columns = set.etag.columns;
      break;
    case EtagMode::Kind::foreign:
      return fmt::format("DataSource `{}`: an upstream entity tag is set by code, not by a model", name);
  }
  static const service_build::AccessPolicyViews no_policies;
  static const service_build::ViewRestrictedProperties nothing_restricted;
  return service_build::check_etag_column_visibility(inputs.policies ? *inputs.policies : no_policies,
                                             inputs.view_restricted ? *inputs.view_restricted : nothing_restricted,
                                             inputs.rules, name, read_columns);
}

}  // namespace

std::optional<std::string> check_etag_settings(std::span<const catalog::EntitySet> sets,
                                               std::span<const definitions::DataSourceDefinition> definitions,
                                               const EtagCheckInputs& inputs) {
  for (const EntitySet& set : sets) {
    if (auto refusal = check_declared_columns(set, definition_of(definitions, set.name.view()))) return refusal;
  }
  for (const EntitySet& set : sets) {
    if (auto refusal = check_resolved_setting(set, inputs)) return refusal;
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
