#pragma once
// Link tables: data sources whose rows pair the entities of two data sources many-to-many.
#include <optional>
#include <string>
#include <vector>

namespace vorel::metadata {

struct BuildContext;

struct LinkEnd {
  std::string field;         // the link table's foreign-key field
  std::string target;        // the referenced data source
  std::string target_field;  // its one key field
  std::optional<std::string> link_name;  // the name asked for the navigation on this end's side
};

struct Link {
  std::string name;  // the link table's ID
  LinkEnd ends[2];   // in the link table's field order
};

/// Returns the IDs of the merged definitions whose `linkTable` is true, in ID order.
[[nodiscard]] std::vector<std::string> declared_link_tables(const BuildContext& context);

/// Checks each declared link table, reporting the first failed check as a `LinkTable`
/// diagnostic; strips the navigation members of a valid one's two key fields from its published
/// definition and returns its `Link`.
[[nodiscard]] std::vector<Link> check_link_tables(BuildContext& context, const std::vector<std::string>& declared);

}  // namespace vorel::metadata
