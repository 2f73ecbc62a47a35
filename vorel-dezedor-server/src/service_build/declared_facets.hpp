#pragma once
// Column facets that the definitions and the database settings fix before the model is built:
// collations, fractional-second digits, decimal precision and scale, and year ranges. Facets of
// properties that only the joined database catalog knows are settled after the build.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/backend/type_profile.hpp>
#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

using backend::TypeProfile;

/// The database that serves a definition, as far as facets are concerned.
struct FacetDatabase {
  std::string name;
  std::optional<std::string> collation;  // the database's `collation` setting
  TypeProfile profile;
};

using FacetKey = std::pair<std::string, std::string>;  // (set, property)

struct ColumnFacet {
  std::optional<std::uint32_t> precision;  // fractional-second digits, or total digits of a decimal
  std::optional<std::uint32_t> scale;
  std::optional<std::pair<std::int32_t, std::int32_t>> year_range;
  friend bool operator==(const ColumnFacet&, const ColumnFacet&) = default;
};

struct ColumnFacets {
  std::string collation;               // the service database's collation
  std::vector<FacetKey> uncollated;    // text columns with no known collation, in the order found
  std::map<FacetKey, ColumnFacet> facets;
  std::map<FacetKey, std::pair<std::uint32_t, std::uint32_t>> declared_decimals;
  std::map<FacetKey, std::string> collations;
};

/// Reads a whole number of at most 4294967295 (a number, or a text of digits with an optional
/// "+", trimmed); anything else, or a field object that is not an object, reads as not found.
[[nodiscard]] std::optional<std::uint32_t> read_whole_number_facet(const platform::Json& field, std::string_view member);

/// Gives the database serving a definition, or nullptr when none is known yet.
using FacetDatabaseOf = std::function<const FacetDatabase*(const definitions::DataSourceDefinition&)>;

/// Collects the facets of every named field of every definition whose database is known,
/// keyed by (definition id, field name); list fields are left to the catalog. Fails with the
/// first misplaced `collation`, unreadable `precision` or precision beyond the database's.
[[nodiscard]] std::expected<ColumnFacets, std::string> collect_declared_facets(
    std::span<const definitions::DataSourceDefinition> definitions, std::string service_collation,
    const FacetDatabaseOf& database_of);

}  // namespace vorel::server::service_build
