#pragma once
// A table of a database as its published services need it: what `setup: recreate` and the
// memory backend create, what seed rows are ordered by, and what a reload compares.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::backend {

/// A table's key: the schema (only where the provider has schemas) and the table name. Keys
/// order by schema, an absent one first, then by name, both bytewise.
struct TableKey {
  std::optional<std::string> schema;
  std::string name;
  friend auto operator<=>(const TableKey&, const TableKey&) = default;
  friend bool operator==(const TableKey&, const TableKey&) = default;
};

/// One column of a table and the property it serves.
struct ColumnLayout {
  std::string property;                     // matched against seed row members
  std::string name;                         // the column
  std::optional<catalog::EdmType> type;     // the published type; none when the set publishes no such property
  bool nullable = true;
  std::optional<std::uint32_t> max_length;
  std::optional<std::uint32_t> precision;   // fractional-second digits, or a decimal's digits
  std::optional<std::string> collation;
  std::optional<std::string> storage;       // how values are held when not natively ("boolean as text")
  std::optional<ir::Value> default_value;
  bool generated = false;                   // the database assigns the key
  friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
};

struct ForeignKeyLayout {
  std::string column;
  TableKey target;
  std::string target_column;
  bool on_delete_cascade = false;
  friend bool operator==(const ForeignKeyLayout&, const ForeignKeyLayout&) = default;
};

struct TableLayout {
  std::string name;
  std::vector<ColumnLayout> columns;      // in the order of CREATE TABLE and of seed rows
  std::vector<std::string> primary_key;   // column names in key order
  std::vector<ForeignKeyLayout> foreign_keys;
  std::vector<std::string> indexes;       // columns that get a one-column index
  std::optional<std::string> schema;      // only where the provider has schemas
  [[nodiscard]] TableKey key() const { return TableKey{.schema = schema, .name = name}; }
  friend bool operator==(const TableLayout&, const TableLayout&) = default;
};

/// The backend layer also calls a table layout a declared table.
using TableDecl = TableLayout;
using TableColumn = ColumnLayout;
using ForeignKeyDecl = ForeignKeyLayout;

/// One seed row: a value per column of the table's layout, in layout order.
using SeedRow = std::vector<ir::Value>;
/// The seed rows of a database by table.
using TableSeed = std::map<TableKey, std::vector<SeedRow>>;
/// The number of seed rows loaded into each table.
using SeedCounts = std::map<TableKey, std::uint64_t>;

/// Returns the first layout with that name and schema (an absent schema matches only an absent
/// one), or nullptr.
[[nodiscard]] const TableLayout* find_table_layout(std::span<const TableLayout> layouts,
                                                   const std::optional<std::string>& schema, std::string_view name);

/// Returns whether both lists hold equal layouts in the same order.
[[nodiscard]] bool table_layouts_equal(std::span<const TableLayout> first, std::span<const TableLayout> second);

}  // namespace vorel::backend
