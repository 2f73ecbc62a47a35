#pragma once
// Rebuilding a database's tables for `setup: recreate`: the ordered statements that drop,
// create, index and seed the declared tables. Every piece that differs between databases comes
// from the provider's dialect.
//
// Seed values travel as bound parameters, never as literal text, so that no server setting
// (string escapes, SQL modes) can change how a seeded text is read. Literals remain only where a
// statement cannot take parameters: column defaults in CREATE TABLE, rendered with the
// dialect's `literal`, which must not depend on session settings either.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/backend/table_layout.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::backend {

/// One statement to run, with the values bound to its placeholders in order.
struct DdlStatement {
  std::string text;
  std::vector<ir::Value> params;
  friend bool operator==(const DdlStatement&, const DdlStatement&) = default;
};

/// The facets a value is checked against before it is stored.
struct ColumnFacets {
  std::optional<std::uint32_t> precision;  // decimal digits
  std::optional<std::uint32_t> scale;      // decimal places
  std::optional<std::uint32_t> max_length;  // characters of a text
  std::optional<std::uint32_t> fraction_digits;  // fractional-second digits of a time or date-time
};

class SchemaDialect {
 public:
  virtual ~SchemaDialect() = default;

  [[nodiscard]] virtual std::string quote_ident(std::string_view identifier) const = 0;
  /// The quoted table name, qualified with its quoted schema when it has one.
  [[nodiscard]] virtual std::string table_name(const TableDecl& table) const;
  [[nodiscard]] virtual std::optional<std::string> create_schema(std::string_view schema) const = 0;
  [[nodiscard]] virtual std::string drop_table(std::string_view table) const;
  /// One INSERT of the rendered rows, each "(...)" of placeholders.
  [[nodiscard]] virtual std::string insert_rows(std::string_view table, std::span<const std::string> columns,
                                                std::span<const std::string> rows) const = 0;
  [[nodiscard]] virtual std::vector<std::string> table_prelude(const TableDecl& /*table*/) const { return {}; }
  [[nodiscard]] virtual std::string generated_clause(const TableDecl& table, std::string_view column) const = 0;
  [[nodiscard]] virtual std::string sql_type(const TableColumn& column) const = 0;
  [[nodiscard]] virtual std::string column_type(const TableColumn& column) const { return sql_type(column); }
  /// The literal of a value where a statement cannot bind it; a message when there is none.
  [[nodiscard]] virtual std::expected<std::string, std::string> literal(const ir::Value& value) const = 0;
  [[nodiscard]] virtual std::expected<std::string, std::string> column_literal(const TableColumn&, const ir::Value& value) const {
    return literal(value);
  }
  [[nodiscard]] virtual std::vector<std::string> column_checks(const TableColumn&) const { return {}; }
  [[nodiscard]] virtual std::string generated_suffix() const = 0;
  [[nodiscard]] virtual std::string table_suffix() const { return {}; }
  [[nodiscard]] virtual std::optional<std::string> resync_generated(std::string_view /*table*/, std::string_view /*column*/) const {
    return std::nullopt;
  }
  /// The facets the database keeps for the column (the fractional-second digits it stores).
  [[nodiscard]] virtual ColumnFacets stored_type(const TableColumn& column) const;
  /// The text of the `n`-th bound parameter of a statement, from 1.
  [[nodiscard]] virtual std::string placeholder(std::size_t n) const = 0;
  /// The value bound for a seed value of the column; a message when the database cannot take it.
  [[nodiscard]] virtual std::expected<ir::Value, std::string> seed_param(const TableColumn&, const ir::Value& value) const {
    return value;
  }
};

/// Returns the table's plain name, "schema.name" with a schema; never quoted.
[[nodiscard]] std::string table_display_name(const TableDecl& table);

/// Returns why a value does not fit the facets, or nothing.
[[nodiscard]] std::optional<std::string> check_value_fits(const ir::Value& value, const ColumnFacets& facets);

/// The tables in an order that creates every referenced table before the tables that refer to it
/// (a reference to itself or to a table outside the list constrains nothing); tables of a cycle
/// keep their given order. Otherwise the given order is kept.
[[nodiscard]] std::vector<TableLayout> tables_parents_first(std::span<const TableLayout> tables);

/// Builds the statements that recreate and seed `tables`, in the order to run them, and fills
/// `seed_counts` with the seed rows of every table (zero without any). Runs nothing.
[[nodiscard]] std::expected<std::vector<DdlStatement>, std::string> setup_recreate_ddl(const SchemaDialect& dialect,
                                                                                       std::span<const TableDecl> tables,
                                                                                       const TableSeed* seeds,
                                                                                       SeedCounts& seed_counts);

/// Seed rows go to the database in chunks of at most this many rows per statement.
inline constexpr std::size_t seed_rows_per_statement = 200;

}  // namespace vorel::backend
