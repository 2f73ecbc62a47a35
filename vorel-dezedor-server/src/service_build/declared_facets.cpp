#include "service_build/declared_facets.hpp"

#include <fmt/format.h>

#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::server::service_build {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint32_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> whole_number_value(const platform::Json& value) {
  if (value.is_number()) return whole_number(value.number_text());
  if (value.is_string()) return whole_number(trimmed(*value.if_string()));
  return std::nullopt;
}

bool lenient_true(const platform::Json* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return *value->as_bool();
  if (!value->is_string()) return false;
  const std::string& text = *value->if_string();
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[i] | 0x20) != "true"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> read_whole_number_facet(const platform::Json& field, std::string_view member) {
  if (!field.is_object()) return std::nullopt;
  const platform::Json* value = field.find(member);
  return value == nullptr ? std::nullopt : whole_number_value(*value);
}

std::expected<ColumnFacets, std::string> collect_declared_facets(std::span<const definitions::DataSourceDefinition> definitions,
                                                                 std::string service_collation,
                                                                 const FacetDatabaseOf& database_of) {
  ColumnFacets result;
  result.collation = std::move(service_collation);
  for (const definitions::DataSourceDefinition& definition : definitions) {
    const FacetDatabase* database = database_of(definition);
    if (database == nullptr) continue;
    const TypeProfile& profile = database->profile;
    for (const definitions::TypedField& field : definition.fields) {
      if (field.name.empty() || lenient_true(field.object.find("multiple"))) continue;
      const FacetKey key(definition.id, field.name);
      const std::string_view edm = metadata::field_object_edm_type(field.object);

      const platform::Json* collation_member = field.object.find("collation");
      const std::string* collation =
          collation_member != nullptr && collation_member->is_string() ? collation_member->if_string() : nullptr;
      if (collation != nullptr && edm != "Edm.String") {
        return std::unexpected(fmt::format("DataSource `{}`, field `{}`: `collation` applies to text fields only",
                                           definition.id, field.name));
      }
      if (edm == "Edm.String") {
        if (collation != nullptr) {
          result.collations[key] = *collation;
        } else if (database->collation) {
          result.collations[key] = *database->collation;
        } else {
          result.uncollated.push_back(key);
        }
        continue;
      }

      std::optional<ColumnFacet> facet;
      if (edm == "Edm.TimeOfDay" || edm == "Edm.DateTimeOffset") {
        std::optional<std::uint32_t> precision;
        const platform::Json* given = field.object.find("precision");
        if (given != nullptr && !given->is_null()) {
          precision = whole_number_value(*given);
          if (!precision) {
            return std::unexpected(fmt::format("DataSource `{}`, field `{}`: `precision` must be a whole number",
                                               definition.id, field.name));
          }
          if (*precision > profile.max_fraction_digits) {
            return std::unexpected(fmt::format(
                "DataSource `{}`, field `{}`: `precision: {}`, but database `{}` keeps at most {} fractional digits",
                definition.id, field.name, *precision, database->name, profile.max_fraction_digits));
          }
        }
        if (!precision) precision = profile.default_fraction_digits;
        if (precision) {
          facet = ColumnFacet{.precision = precision,
                              .year_range = edm == "Edm.DateTimeOffset" ? profile.year_range : std::nullopt};
        }
      } else if (edm == "Edm.Decimal") {
        const auto precision = read_whole_number_facet(field.object, "precision");
        const auto scale = read_whole_number_facet(field.object, "scale");
        if (precision) {
          result.declared_decimals[key] = {*precision, scale.value_or(0)};
        } else if (!scale && profile.decimal_limits) {
          facet = ColumnFacet{.precision = profile.decimal_limits->first, .scale = profile.decimal_limits->second};
        }
      } else if (edm == "Edm.Date" && profile.year_range) {
        facet = ColumnFacet{.year_range = profile.year_range};
      }
      if (facet) result.facets[key] = *facet;
    }
  }
  return result;
}

}  // namespace vorel::server::service_build
