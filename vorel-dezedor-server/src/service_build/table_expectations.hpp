#pragma once
// What a service's model expects to find in one database's catalog: a table per stored set with
// its physical schema, table and column names, the columns foreign keys point at, and the sets
// whose single integer key the server assigns.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/definitions/definition.hpp>

#include "service_build/backend_profile.hpp"

namespace vorel::server::service_build {

/// The database a set lives in, as far as schemas are concerned.
struct SchemaContext {
  std::string database;
  bool has_schemas = false;           // the backend has schemas, whether or not it names a default
  std::optional<std::string> schema;  // the database entry's `schema`
};

/// Returns the schema context of a database: it has schemas when its backend has any, also where
/// the schema is the database itself and the backend names no default.
[[nodiscard]] SchemaContext make_schema_context(std::string database, const backend::BackendProvider& backend,
                                                std::optional<std::string> entry_schema);

enum class ColumnOrigin : std::uint8_t { column, database_computed, etag_expression };

struct ColumnExpectation {
  catalog::DeclaredColumn column;  // as the catalog describes it
  std::string expected_name;       // the physical column, or the tag expression
  ColumnOrigin origin = ColumnOrigin::column;
};

struct TableExpectation {
  std::string schema;  // empty when the database has no schemas
  std::string table;
  std::vector<ColumnExpectation> columns;
  std::vector<ir::SharedText> keys;
  ir::SharedText set;
  ir::SharedText database;
};

struct TableExpectations {
  std::vector<TableExpectation> tables;              // in catalog order
  std::map<std::string, std::string> generated_keys;  // set name to its server-assigned key
};

struct ReferenceTarget {
  std::string label;  // "<set>/<navigation>"
  std::string schema;
  std::string table;
  std::string column;
  friend bool operator==(const ReferenceTarget&, const ReferenceTarget&) = default;
};

/// Returns the schema of a definition's table, or "DataSource `<id>`: `schema` must not be empty" /
/// "DataSource `<id>`: `schema` is set, but database `<name>` has no schemas".
[[nodiscard]] std::expected<std::string, std::string> resolve_schema(const SchemaContext& context,
                                                                     const definitions::DataSourceDefinition& definition);

/// Returns one expectation per stored set of `database` that has a definition and a column list,
/// or the first message of `resolve_schema`.
[[nodiscard]] std::expected<TableExpectations, std::string> build_table_expectations(
    std::span<const definitions::DataSourceDefinition> definitions, const catalog::ServiceCatalog& catalog,
    const ir::SharedText& database, const SchemaContext& context, const std::optional<std::string>& row_version);

/// Returns the referenced table and column of every constrained navigation between sets of `database`.
[[nodiscard]] std::vector<ReferenceTarget> collect_reference_targets(const std::vector<catalog::EntitySet>& sets,
                                                                     std::span<const TableExpectation> tables,
                                                                     const ir::SharedText& database);

/// True when a set that is not a union of others is stored in `database`.
[[nodiscard]] bool any_set_in_database(const std::vector<catalog::EntitySet>& sets, std::string_view database);

/// Returns the stored sets of `database`, in catalog order.
[[nodiscard]] std::vector<const catalog::EntitySet*> sets_in_database(const std::vector<catalog::EntitySet>& sets,
                                                                      std::string_view database);

/// Returns the first expectation of the set, or nullptr.
[[nodiscard]] const TableExpectation* find_table_expectation(std::span<const TableExpectation> tables,
                                                             std::string_view set);

/// Returns "entity set `<name>` has no definition" for the first stored set of `database` without
/// an expectation, or nothing.
[[nodiscard]] std::optional<std::string> set_without_expectation(const std::vector<catalog::EntitySet>& sets,
                                                                 std::string_view database,
                                                                 std::span<const TableExpectation> tables);

/// Returns how many sets of the set-to-database map are stored in `database`.
[[nodiscard]] std::size_t count_sets_in_database(const std::map<std::string, std::string>& set_databases,
                                                 std::string_view database);

}  // namespace vorel::server::service_build
