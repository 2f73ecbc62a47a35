#pragma once
// Pairing the tables the published services need with what a provider reads from its
// database's catalog.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/backend/table_layout.hpp>

namespace vorel::backend {

/// Which tables a provider's catalog reader reads.
struct IntrospectionScope {
  std::vector<std::string> schemas;
  std::optional<std::vector<std::pair<std::string, std::string>>> tables;  // present: only these

  /// Returns whether (schema, table) is read: the schema is listed and, with a table list, the
  /// pair is in it (an empty list includes nothing).
  [[nodiscard]] bool includes(std::string_view schema, std::string_view table) const;
};

struct IntrospectedColumn {
  std::string name;
  std::string data_type;  // the database's own type text
  bool nullable = true;
  std::optional<std::string> default_text;
  std::optional<std::string> collation;
  // Facts a database with typed catalogs reports; the others leave them unset.
  std::optional<std::string> base_type;  // the type without its modifiers
  std::optional<std::uint64_t> max_length;  // declared characters of a bounded text type
  std::optional<std::uint32_t> numeric_precision;
  std::optional<std::uint32_t> numeric_scale;
  std::optional<std::uint32_t> datetime_precision;
  bool auto_generated = false;  // an identity column, or one numbered by a sequence
  std::optional<std::string> comment;
};

/// A foreign key of a catalog table: the table it references and its column pairs in key order.
struct IntrospectedForeignKey {
  std::string referenced_schema;
  std::string referenced_table;
  std::vector<std::pair<std::string, std::string>> columns;  // (local, referenced)
  friend bool operator==(const IntrospectedForeignKey&, const IntrospectedForeignKey&) = default;
};

struct IntrospectedTable {
  std::vector<IntrospectedColumn> columns;
  std::vector<std::string> primary_key;
  // Facts a database with a full catalog reports; the others leave them empty.
  std::optional<std::set<std::string>> constraint_names;  // every constraint, whatever its kind
  std::optional<std::string> comment;
  std::map<std::string, std::vector<std::string>> unique_constraints;  // name to columns in key order
  std::map<std::string, IntrospectedForeignKey> foreign_keys;          // by constraint name
  bool is_view = false;  // a view, materialized view or foreign table rather than a stored table
};

/// What a provider reads from its database's catalog.
struct IntrospectedCatalog {
  std::map<std::pair<std::string, std::string>, IntrospectedTable> tables;  // by schema, then table
  bool case_insensitive = false;  // the database compares names without regard to ASCII case
  std::optional<std::string> default_collation;  // the database's own default, where its catalog says

  /// Returns the table, exactly or, for a case-insensitive database, the first in map order
  /// that equals it under ASCII case folding.
  [[nodiscard]] const IntrospectedTable* table(std::string_view schema, std::string_view name) const;
};

/// Returns the first column whose name matches, byte for byte or under ASCII case folding.
[[nodiscard]] const IntrospectedColumn* find_introspected_column(bool case_insensitive,
                                                                 std::span<const IntrospectedColumn> columns,
                                                                 std::string_view name);

/// Returns the first declared table with this key, or null.
[[nodiscard]] const TableDecl* find_table_decl(std::span<const TableDecl> tables, const TableKey& key);

/// Returns the schemas the declared tables name, each once, in byte order.
[[nodiscard]] std::vector<std::string> distinct_schemas(std::span<const TableDecl> tables);

}  // namespace vorel::backend
