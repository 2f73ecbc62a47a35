#pragma once
// The write-concurrency table of a service: what each entity set's store says about its writes,
// taken from the opened database that holds the set or from the source registered under the
// set's database name.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/backend/write_concurrency.hpp>
#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/expr.hpp>

namespace vorel::server::service_build {

using backend::WriteConcurrencyRecord;

/// Records by entity set name; a set without a record has no entry.
using WriteConcurrencyTable = std::map<std::string, WriteConcurrencyRecord>;

/// The records an opened database holds, keyed by (set name, database name).
using DatabaseWriteRecords = std::map<std::pair<std::string, std::string>, WriteConcurrencyRecord>;

/// An opened database as the table builder reads it: its name and its records.
struct OpenedDatabaseRecords {
  std::string name;
  const DatabaseWriteRecords* records = nullptr;
};

/// Asks the source registered under `source` for its record of (set, database); nullptr when no
/// source is registered under that name or it gives no record.
using RegisteredSourceRecords = std::function<std::shared_ptr<const WriteConcurrencyRecord>(
    std::string_view source, std::string_view set, std::string_view database)>;

/// Returns the record of every set of `sets` (catalog order; of two sets of one name the later
/// counts): from the first opened database of the set's database name, else from the registered
/// source of that name.
[[nodiscard]] WriteConcurrencyTable collect_set_table_info(std::span<const catalog::EntitySet> sets,
                                                           std::span<const OpenedDatabaseRecords> databases,
                                                           const RegisteredSourceRecords& registered);

/// Returns a lookup that gives a copy of a set's record, or nothing.
[[nodiscard]] std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)> set_table_info_lookup(
    const WriteConcurrencyTable& table);

/// A key column of a set, for the collation probe.
struct SetKeyColumn {
  const catalog::EntitySet* set = nullptr;
  std::string_view property;
};

/// Returns, from `position` on, the next "`<set>.<property>` (collation `<name>`)" of a column
/// whose named collation its database does not describe as comparing by code point, and moves
/// `position` past it; nothing once the list is done.
[[nodiscard]] std::optional<std::string> collation_probe_next(
    std::span<const SetKeyColumn> columns, const std::optional<ir::Collation>& default_collation,
    const std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)>& lookup, std::size_t& position);

}  // namespace vorel::server::service_build
