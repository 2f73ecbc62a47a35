#pragma once
// What a built service says about the tables its entity sets are stored in: one description per
// stored set, as the service build resolves it, and the service's view of one database.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorel/backend/table_layout.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {
class EntitySet;
}  // namespace vorel::catalog

namespace vorel::server::tables {

/// One property of a stored set and the column that holds it.
struct DescribedProperty {
  std::string name;
  std::optional<std::string> column;   // none: the property has no column of its own
  bool nullable = true;
  std::optional<std::string> storage;  // how values are held when not natively ("boolean as text")
  std::optional<ir::Value> default_value;
  bool generated = false;              // the database assigns the key
};

/// The table one entity set is stored in, as that set sees it.
struct TableDescription {
  std::string entity_set;
  std::string database;
  std::optional<std::string> schema;
  std::string table;
  std::vector<DescribedProperty> properties;
  std::vector<std::string> key;  // property names in key order
  std::vector<backend::ForeignKeyLayout> foreign_keys;
  std::vector<std::string> indexes;
  std::optional<std::string> row_tag;  // the expression a synthesized tag is read from
};

using SetProperty = std::pair<std::string, std::string>;  // (entity set, property)

/// What one service declares about its columns beyond the catalog.
struct ColumnFacetMaps {
  std::map<SetProperty, std::uint32_t> precisions;
  std::map<SetProperty, std::string> collations;
  std::map<SetProperty, std::uint32_t> max_lengths;
  std::vector<SetProperty> uncollated;  // text fields neither they nor their database give a collation, in order
};

/// One service that stores sets in a database, as the table-layout step reads it.
struct SharedServiceView {
  std::string name;
  const std::vector<catalog::EntitySet>* sets = nullptr;   // the service catalog's sets, in catalog order
  std::vector<const TableDescription*> tables;             // the service's descriptions on this database
  const std::map<std::string, std::string>* server_assigned_keys = nullptr;  // set -> recorded text
  const ColumnFacetMaps* facets = nullptr;
};

/// What a built service stores in its databases, as the database pass reads it.
struct ServiceStorage {
  std::shared_ptr<const std::vector<catalog::EntitySet>> sets;  // the service catalog's sets, in catalog order
  std::vector<TableDescription> tables;                         // one per stored set, any database
  std::map<std::string, std::string> server_assigned_keys;      // set -> recorded text
  ColumnFacetMaps facets;
};

}  // namespace vorel::server::tables
