#pragma once
// The revisions the model build makes to the joined catalog's sets from settings the join does
// not read: ETag sources, write and query restrictions, keyset order, default values and
// version counters, then the link tables and their navigations.
#include <vector>

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::metadata {

struct BuildContext;
struct Link;
struct LinkNavigation;

/// Applies the ETag, restriction, keyset-order, default-value and version-field revisions.
void revise_catalog_sets(BuildContext& context, catalog::ServiceCatalog& catalog);

/// Moves the link tables' sets to the end of the catalog and adds each link navigation whose
/// source, target and link table all have sets.
void bring_links_into_catalog(catalog::ServiceCatalog& catalog, const std::vector<Link>& links,
                              const std::vector<LinkNavigation>& navigations);

}  // namespace vorel::metadata
