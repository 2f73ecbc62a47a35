#pragma once
// The steps of the catalog join that run inside one set: collations, navigations, hierarchies.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/read_catalog.hpp>

namespace vorel::metadata {

/// Gives the set's String properties the collations known for their columns (for a union, the
/// first member column with one).
void apply_collations(catalog::EntitySet& set, const CatalogJoinFacts& facts, const UnionMemberMap& unions,
                      std::string_view set_name, const std::vector<CsdlProperty>& properties);

/// Adds the navigations whose keys the set can read; reports the ones dropped for an unreadable key.
void add_navigations(catalog::EntitySet& set, const CsdlEntityType& type,
                     const std::map<std::string, const CsdlEntityType*, std::less<>>& types,
                     const std::set<std::string, std::less<>>& readable, std::string_view namespace_prefix,
                     DiagnosticList& diagnostics);

/// Publishes the set's parent links (single-valued navigations to its own type) as hierarchies.
void add_hierarchies(catalog::EntitySet& set, const CsdlEntityType& type, DiagnosticList& diagnostics);

}  // namespace vorel::metadata
