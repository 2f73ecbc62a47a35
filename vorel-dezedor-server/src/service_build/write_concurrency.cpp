#include "service_build/write_concurrency.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

std::optional<WriteConcurrencyRecord> record_of(const catalog::EntitySet& set,
                                                std::span<const OpenedDatabaseRecords> databases,
                                                const RegisteredSourceRecords& registered) {
  const std::string_view database = set.database.view();
  const auto opened = std::ranges::find_if(databases, [&](const OpenedDatabaseRecords& d) { return d.name == database; });
  if (opened != databases.end()) {
    // An opened database answers for its own sets; the registry is not asked even when it has a
    // source of the same name.
    if (opened->records == nullptr) return std::nullopt;
    const auto found = opened->records->find({std::string(set.name.view()), std::string(database)});
    if (found == opened->records->end()) return std::nullopt;
    return found->second;
  }
  if (!registered) return std::nullopt;
  if (auto record = registered(database, set.name.view(), database)) return *record;
  return std::nullopt;
}

bool compares_by_code_point(const WriteConcurrencyRecord& record, std::string_view collation) {
  if (!record.collations) return false;
  if (record.all_text_code_point) return true;
  const auto found =
      std::ranges::find_if(*record.collations, [&](const backend::CollationFacts& c) { return c.name == collation; });
  return found != record.collations->end() && found->code_point_order;
}

}  // namespace

WriteConcurrencyTable collect_set_table_info(std::span<const catalog::EntitySet> sets,
                                             std::span<const OpenedDatabaseRecords> databases,
                                             const RegisteredSourceRecords& registered) {
  std::vector<std::pair<std::string, WriteConcurrencyRecord>> pairs;
  pairs.reserve(sets.size());
  for (const catalog::EntitySet& set : sets) {
    if (auto record = record_of(set, databases, registered)) pairs.emplace_back(std::string(set.name.view()), *record);
  }
  // One stable sort, then one pass; of equal names the last in catalog order stays.
  std::ranges::stable_sort(pairs, {}, &std::pair<std::string, WriteConcurrencyRecord>::first);
  WriteConcurrencyTable table;
  for (auto& [name, record] : pairs) table.insert_or_assign(table.end(), std::move(name), std::move(record));
  return table;
}

std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)> set_table_info_lookup(
    const WriteConcurrencyTable& table) {
  return [&table](std::string_view set) -> std::optional<WriteConcurrencyRecord> {
    const auto found = table.find(std::string(set));
    if (found == table.end()) return std::nullopt;
    return found->second;
  };
}

std::optional<std::string> collation_probe_next(
    std::span<const SetKeyColumn> columns, const std::optional<ir::Collation>& default_collation,
    const std::function<std::optional<WriteConcurrencyRecord>(std::string_view set)>& lookup, std::size_t& position) {
  while (position < columns.size()) {
    const SetKeyColumn& column = columns[position++];
    if (column.set == nullptr) continue;
    const auto collation = column.set->property_collation(column.property, default_collation);
    if (!collation || collation->name.kind != ir::CollationName::Kind::named) continue;
    const auto record = lookup(column.set->name.view());
    if (!record) continue;
    const std::string_view name = collation->name.name.view();
    if (compares_by_code_point(*record, name)) continue;
    return fmt::format("`{}.{}` (collation `{}`)", column.set->name.view(), column.property, name);
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
