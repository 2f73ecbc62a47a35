#include "databases/field_columns.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "databases/column_defaults.hpp"

namespace vorel::server {
namespace {

std::string table_label(const backend::TableLayout& table) {
  return table.schema ? fmt::format("{}.{}", *table.schema, table.name) : table.name;
}

std::string field_label(const std::vector<std::string>& sets, std::string_view property) {
  if (sets.empty()) return fmt::format("`{}`", property);
  std::string label;
  for (const std::string& set : sets) {
    if (!label.empty()) label += " and ";
    label += fmt::format("`{}.{}`", set, property);
  }
  return label;
}

struct DecimalShape {
  bool bounded = false;
  std::uint32_t precision = 0;
  std::uint32_t scale = 0;
  friend bool operator==(const DecimalShape&, const DecimalShape&) = default;
};

std::string shape_text(const DecimalShape& shape) {
  return shape.bounded ? fmt::format("({},{})", shape.precision, shape.scale) : std::string("unbounded");
}

std::optional<std::string> decimal_mismatch(const std::string& context, const std::string& label, const catalog::EdmType& type,
                                            const backend::IntrospectedColumn& column,
                                            const std::optional<std::pair<std::uint32_t, std::uint32_t>>& provider_shape) {
  DecimalShape field;
  if (type.precision || type.scale) {
    field = {true, type.precision.value_or(0), type.scale.value_or(0)};
  } else if (provider_shape) {
    field = {true, provider_shape->first, provider_shape->second};
  }
  DecimalShape stored;
  if (column.numeric_precision) stored = {true, *column.numeric_precision, column.numeric_scale.value_or(0)};
  if (field == stored) return std::nullopt;
  const std::string remedy =
      field.bounded && !stored.bounded
          ? fmt::format("the column is unbounded: make it DECIMAL(p,s) and declare `precision` and `scale` on {}", label)
          : fmt::format("declare `precision: {}` and `scale: {}` on {}", stored.precision, stored.scale, label);
  return fmt::format("{}: keeps decimals {}, and `$metadata` publishes {}; {}", context, shape_text(stored),
                     shape_text(field), remedy);
}

std::optional<std::string> facet_mismatch(const backend::ColumnLayout& field, const catalog::EdmType& type,
                                          const backend::IntrospectedColumn& column, const std::string& context,
                                          const std::string& label, const backend::BackendProvider& provider) {
  switch (type.kind) {
    case catalog::EdmKind::string: {
      if (!field.collation) return std::nullopt;
      if (column.collation && *column.collation == *field.collation) return std::nullopt;
      const std::string stored = column.collation.value_or("none");
      return fmt::format("{}: has collation `{}`, and `$metadata` publishes `{}`; declare `collation: {}` on {}, or change the column",
                         context, stored, *field.collation, stored, label);
    }
    case catalog::EdmKind::time_of_day:
    case catalog::EdmKind::date_time_offset:
      if (!column.datetime_precision || !field.precision || *field.precision == *column.datetime_precision) {
        return std::nullopt;
      }
      return fmt::format("{}: keeps {} fractional digits, and `$metadata` publishes {}; declare `precision: {}` on {}", context,
                         *column.datetime_precision, *field.precision, *column.datetime_precision, label);
    case catalog::EdmKind::decimal:
      if (column.base_type != "numeric" && column.base_type != "decimal") return std::nullopt;
      return decimal_mismatch(context, label, type, column, provider.facts().type_profile.decimal_limits);
    default:
      return std::nullopt;
  }
}

// The column's default read as a value of the field's type: its literal text and the value, or
// nothing when it is not a literal of that type.
struct ReadDefault {
  std::string literal;
  std::optional<ir::Value> value;
};

std::optional<ReadDefault> read_column_default(const std::string& raw, const catalog::EdmType& type,
                                               const backend::BackendProvider& provider) {
  auto literal = normalize_column_default(raw);
  if (!literal) return std::nullopt;
  ReadDefault read{.literal = *literal, .value = provider.parse_column_default(*literal, type.scalar_type())};
  if (!read.value) read.value = parse_default_literal(type, *literal);
  return read;
}

std::optional<std::string> default_mismatch(const backend::ColumnLayout& field, const catalog::EdmType& type,
                                            const backend::IntrospectedColumn& column,
                                            const backend::BackendProvider& provider) {
  const bool column_has_default = column.default_text &&
                                  !platform::equals_ignoring_ascii_case(platform::trim_unicode_space(*column.default_text), "null");
  const bool field_has_default = field.default_value && !field.default_value->is_null();
  if (!column_has_default) {
    if (!field_has_default) return std::nullopt;
    return fmt::format("the field declares `defaultValue: {}` and the column has no DEFAULT; give the column `DEFAULT` that value",
                       render_default_value(*field.default_value));
  }
  const std::string& raw = *column.default_text;
  const auto read = read_column_default(raw, type, provider);
  if (!field_has_default) {
    if (!read || !read->value) return std::nullopt;
    return fmt::format("the column's DEFAULT is `{}` and the field declares none; declare `defaultValue: {}` or drop the column's DEFAULT",
                       raw, read->literal);
  }
  if (read && read->value && same_default(*read->value, *field.default_value)) return std::nullopt;
  return fmt::format("the field declares `defaultValue: {}` and the column's DEFAULT is `{}`; make them the same",
                     render_default_value(*field.default_value), raw);
}

}  // namespace

backend::IntrospectionScope catalog_scope(std::span<const backend::TableLayout> tables) {
  backend::IntrospectionScope scope;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const backend::TableLayout& table : tables) {
    if (table.schema && std::ranges::find(scope.schemas, *table.schema) == scope.schemas.end()) {
      scope.schemas.push_back(*table.schema);
    }
    pairs.emplace_back(table.schema.value_or(std::string()), table.name);
  }
  std::ranges::sort(scope.schemas);
  scope.tables = std::move(pairs);
  return scope;
}

std::vector<std::string> check_field_columns(std::span<const backend::TableLayout> tables,
                                             const backend::IntrospectedCatalog& catalog,
                                             const backend::BackendProvider& provider, const SetsByTable& sets_by_table) {
  static const std::vector<std::string> no_sets;
  std::vector<std::string> mismatches;
  for (const backend::TableLayout& table : tables) {
    const std::string label = table_label(table);
    const backend::IntrospectedTable* found = catalog.table(table.schema.value_or(std::string()), table.name);
    if (found == nullptr) {
      mismatches.push_back(fmt::format("table `{}` does not exist", label));
      continue;
    }
    const auto sets = sets_by_table.find(table.key());
    const std::vector<std::string>& set_names = sets == sets_by_table.end() ? no_sets : sets->second;
    for (const backend::ColumnLayout& field : table.columns) {
      const backend::IntrospectedColumn* column =
          backend::find_introspected_column(catalog.case_insensitive, found->columns, field.name);
      if (column == nullptr) {
        mismatches.push_back(fmt::format("table `{}` has no column `{}`", label, field.name));
        continue;
      }
      if (auto refused = provider.check_column_type(field, *column)) {
        mismatches.push_back(fmt::format("table `{}`, column `{}`: {}", label, field.name, *refused));
        continue;
      }
      // A column no published property reads has nothing more to agree with.
      if (!field.type) continue;
      const std::string context = fmt::format("table `{}`, column `{}`", label, field.name);
      const std::string named = field_label(set_names, field.property);
      if (auto facet = facet_mismatch(field, *field.type, *column, context, named, provider)) {
        mismatches.push_back(std::move(*facet));
      }
      if (field.generated || column->auto_generated) continue;
      if (auto text = default_mismatch(field, *field.type, *column, provider)) {
        mismatches.push_back(fmt::format("table `{}`, column `{}` ({}): {}", label, field.name, named, *text));
      }
    }
  }
  return mismatches;
}

}  // namespace vorel::server
