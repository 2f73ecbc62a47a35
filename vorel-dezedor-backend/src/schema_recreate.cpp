#include <vorel/backend/schema_recreate.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/backend/catalog_match.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::backend {
namespace {

std::size_t code_points(std::string_view text) {
  return std::size_t(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::uint32_t fraction_digits_of(std::uint32_t nanoseconds) {
  if (nanoseconds == 0) return 0;
  std::uint32_t digits = 9;
  while (nanoseconds % 10 == 0) {
    nanoseconds /= 10;
    --digits;
  }
  return digits;
}

}  // namespace

std::string SchemaDialect::table_name(const TableDecl& table) const {
  if (table.schema) return quote_ident(*table.schema) + "." + quote_ident(table.name);
  return quote_ident(table.name);
}

std::string SchemaDialect::drop_table(std::string_view table) const { return fmt::format("DROP TABLE IF EXISTS {}", table); }

ColumnFacets SchemaDialect::stored_type(const TableColumn& column) const {
  ColumnFacets facets{.max_length = column.max_length};
  if (column.type && column.type->kind == catalog::EdmKind::decimal) {
    facets.precision = column.type->precision;
    facets.scale = column.type->scale;
  } else if (column.type && (column.type->kind == catalog::EdmKind::time_of_day ||
                             column.type->kind == catalog::EdmKind::date_time_offset)) {
    facets.fraction_digits = column.precision;
  }
  return facets;
}

std::string table_display_name(const TableDecl& table) {
  return table.schema ? fmt::format("{}.{}", *table.schema, table.name) : table.name;
}

std::optional<std::string> check_value_fits(const ir::Value& value, const ColumnFacets& facets) {
  if (const auto* decimal = value.get_if<ir::Decimal>()) {
    auto fitted = ir::fit_decimal_exact(*decimal, facets.precision, facets.scale);
    if (fitted) return std::nullopt;
    if (fitted.error().kind == ir::DecimalFitError::Kind::scale) {
      return fmt::format("{} has more than {} decimal places", ir::decimal_text(*decimal), fitted.error().scale);
    }
    return fmt::format("{} has more than {} integer digits", ir::decimal_text(*decimal), fitted.error().integer_digits);
  }
  if (const auto* text = value.get_if<ir::StringValue>(); text && facets.max_length) {
    if (code_points(text->text.view()) > *facets.max_length) {
      return fmt::format("the text is longer than {} characters", *facets.max_length);
    }
  }
  if (facets.fraction_digits) {
    std::optional<std::uint32_t> nanoseconds;
    if (const auto* time = value.get_if<ir::TimeOfDay>()) nanoseconds = time->nanoseconds;
    if (const auto* instant = value.get_if<ir::DateTimeOffset>()) nanoseconds = instant->time.nanoseconds;
    if (nanoseconds && fraction_digits_of(*nanoseconds) > *facets.fraction_digits) {
      return fmt::format("the value has more than {} fractional-second digits", *facets.fraction_digits);
    }
  }
  return std::nullopt;
}

std::vector<TableLayout> tables_parents_first(std::span<const TableLayout> tables) {
  std::vector<TableLayout> out;
  out.reserve(tables.size());
  std::vector<bool> placed(tables.size(), false);
  const auto waits_for = [&](std::size_t child, const TableKey& target) {
    if (tables[child].key() == target) return false;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (tables[i].key() == target) return !placed[i];
    }
    return false;
  };
  while (out.size() < tables.size()) {
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < tables.size() && !next; ++i) {
      if (placed[i]) continue;
      const bool ready = std::ranges::none_of(tables[i].foreign_keys,
                                              [&](const ForeignKeyLayout& key) { return waits_for(i, key.target); });
      if (ready) next = i;
    }
    // A cycle: take the first table left.
    if (!next) next = static_cast<std::size_t>(std::ranges::find(placed, false) - placed.begin());
    placed[*next] = true;
    out.push_back(tables[*next]);
  }
  return out;
}

std::expected<std::vector<DdlStatement>, std::string> setup_recreate_ddl(const SchemaDialect& dialect,
                                                                         std::span<const TableDecl> tables,
                                                                         const TableSeed* seeds,
                                                                         SeedCounts& seed_counts) {
  std::vector<DdlStatement> out;
  auto add = [&](std::string text) { out.push_back(DdlStatement{.text = std::move(text)}); };
  for (const std::string& schema : distinct_schemas(tables)) {
    if (auto statement = dialect.create_schema(schema)) add(std::move(*statement));
  }
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) add(dialect.drop_table(dialect.table_name(*table)));

  for (const TableDecl& table : tables) {
    const std::string name = dialect.table_name(table);
    const std::string display = table_display_name(table);
    for (std::string& statement : dialect.table_prelude(table)) add(std::move(statement));
    std::vector<std::string> definitions;
    for (const TableColumn& column : table.columns) {
      std::string definition = fmt::format("{} {}", dialect.quote_ident(column.name), dialect.column_type(column));
      if (column.default_value && !column.generated) {
        auto literal = dialect.column_literal(column, *column.default_value);
        if (!literal) return std::unexpected(fmt::format("{}.{}: defaultValue: {}", display, column.name, literal.error()));
        definition += " DEFAULT " + *literal;
      }
      const bool in_key = std::ranges::find(table.primary_key, column.name) != table.primary_key.end();
      if (column.generated) {
        definition += dialect.generated_clause(table, column.name);
      } else if (!column.nullable || in_key) {
        definition += " NOT NULL";
      }
      definitions.push_back(std::move(definition));
      for (std::string& check : dialect.column_checks(column)) definitions.push_back(std::move(check));
    }
    if (!table.primary_key.empty()) {
      std::vector<std::string> quoted;
      for (const std::string& key : table.primary_key) quoted.push_back(dialect.quote_ident(key));
      definitions.push_back(fmt::format("PRIMARY KEY ({})", fmt::join(quoted, ", ")));
    }
    for (const ForeignKeyDecl& key : table.foreign_keys) {
      const TableDecl* target = find_table_decl(tables, key.target);
      if (!target) continue;
      definitions.push_back(fmt::format("FOREIGN KEY ({}) REFERENCES {} ({}){}", dialect.quote_ident(key.column),
                                        dialect.table_name(*target), dialect.quote_ident(key.target_column),
                                        key.on_delete_cascade ? " ON DELETE CASCADE" : ""));
    }
    add(fmt::format("CREATE TABLE {} ({}){}", name, fmt::join(definitions, ", "), dialect.table_suffix()));
    for (const std::string& column : table.indexes) {
      add(fmt::format("CREATE INDEX {} ON {} ({})", dialect.quote_ident(fmt::format("{}_{}_ix", table.name, column)), name,
                      dialect.quote_ident(column)));
    }

    std::span<const SeedRow> rows;
    if (seeds) {
      if (const auto found = seeds->find(table.key()); found != seeds->end()) rows = found->second;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const SeedRow& row = rows[r];
      for (std::size_t c = 0; c < std::min(row.size(), table.columns.size()); ++c) {
        if (row[c].kind() == ir::ValueKind::null) continue;
        if (auto refusal = check_value_fits(row[c], dialect.stored_type(table.columns[c]))) {
          return std::unexpected(fmt::format("seed: {}[{}].{}: {}", display, r, table.columns[c].name, *refusal));
        }
      }
    }
    seed_counts[table.key()] = rows.size();
    std::vector<std::string> columns;
    for (const TableColumn& column : table.columns) columns.push_back(dialect.quote_ident(column.name));
    for (std::size_t start = 0; start < rows.size(); start += seed_rows_per_statement) {
      DdlStatement insert;
      std::vector<std::string> rendered;
      for (std::size_t r = start; r < std::min(rows.size(), start + seed_rows_per_statement); ++r) {
        const SeedRow& row = rows[r];
        if (row.size() != table.columns.size()) {
          return std::unexpected(fmt::format("seed: {} has {} values for {} columns", display, row.size(), table.columns.size()));
        }
        std::vector<std::string> marks;
        for (std::size_t c = 0; c < row.size(); ++c) {
          auto param = dialect.seed_param(table.columns[c], row[c]);
          if (!param) return std::unexpected(std::move(param.error()));
          insert.params.push_back(std::move(*param));
          marks.push_back(dialect.placeholder(insert.params.size()));
        }
        rendered.push_back(fmt::format("({})", fmt::join(marks, ", ")));
      }
      insert.text = dialect.insert_rows(name, columns, rendered);
      out.push_back(std::move(insert));
    }
    const auto generated = std::ranges::find_if(table.columns, &TableColumn::generated);
    if (generated != table.columns.end()) {
      if (auto statement = dialect.resync_generated(name, generated->name)) add(std::move(*statement));
    }
  }
  return out;
}

}  // namespace vorel::backend
