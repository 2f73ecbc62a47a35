#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/resolve_error.hpp>
#include <vorel/ir/expr.hpp>

namespace vorel::catalog {

/// A set's access rules. The access-policy rewrites define and read them; the catalog only
/// stores one per set name and asks whether it restricts anything.
class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  /// Returns true when the policy restricts nothing.
  [[nodiscard]] virtual bool is_unrestricted() const = 0;
};
using AccessPolicyRef = std::shared_ptr<const AccessPolicy>;

/// An entry of one of the per-set lists that the access-policy rewrites keep in the catalog.
class SetEntry {
 public:
  virtual ~SetEntry() = default;
};
using SetEntryRef = std::shared_ptr<const SetEntry>;

inline constexpr std::size_t per_set_list_count = 3;

/// A set addressed by name and database.
struct SetKey {
  std::string_view set;
  std::string_view database;
};

/// The relational shape of a set: its columns ("$etag" last when the tag is synthesized) and keys.
struct SetShape {
  std::vector<DeclaredColumn> columns;
  std::vector<SharedText> keys;
};

/// The model of one published service. Built unresolved, resolved once, then read-only.
class ServiceCatalog {
 public:
  std::optional<ir::Collation> default_collation;
  std::vector<std::pair<SharedText, AccessPolicyRef>> access_policies;
  std::array<std::vector<std::pair<SharedText, std::vector<SetEntryRef>>>, per_set_list_count> per_set_lists;

  [[nodiscard]] const std::vector<EntitySet>& sets() const noexcept { return sets_; }
  [[nodiscard]] bool resolved() const noexcept { return resolved_; }

  /// Replaces every set of that name with this one, appended last; clears the resolved flag.
  [[nodiscard]] ServiceCatalog with_set(EntitySet set) &&;
  /// Replaces every policy entry of the set name with this one, appended last.
  [[nodiscard]] ServiceCatalog with_access_policy(SharedText set_name, AccessPolicyRef policy) &&;
  /// Returns the first set of that name for change; clears the resolved flag.
  [[nodiscard]] EntitySet* find_set_mut(std::string_view name);

  /// Checks every cross-reference, gives each set its slot and records the slots sets name.
  [[nodiscard]] static std::expected<ServiceCatalog, ResolveError> resolve(ServiceCatalog catalog);

  /// Returns the set in a slot of a resolved catalog; anything else is a fatal programming error.
  [[nodiscard]] const EntitySet& set_at(std::uint32_t slot) const;

  /// Returns the policy of a set, or nothing when it has none or it restricts nothing.
  [[nodiscard]] AccessPolicyRef access_policy_of(std::string_view set_name) const;
  /// Returns the shape of the set matching (name, database).
  [[nodiscard]] std::optional<SetShape> find_set(SetKey key) const;
  /// Returns the restricting policy of the set matching (name, database).
  [[nodiscard]] AccessPolicyRef find_set_ref(SetKey key) const;
  /// Returns the entries one per-set list holds for the set matching (name, database).
  [[nodiscard]] std::vector<SetEntryRef> set_entries(std::size_t list, SetKey key) const;

 private:
  [[nodiscard]] const EntitySet* match(SetKey key) const noexcept;

  std::vector<EntitySet> sets_;
  bool resolved_ = false;
};

/// Returns the first set of that name.
[[nodiscard]] const EntitySet* find_entity_set_by_name(std::span<const EntitySet> sets, std::string_view name) noexcept;
/// Returns the slot of the first set of that name.
[[nodiscard]] std::optional<std::uint32_t> find_set_slot(const std::vector<EntitySet>& sets, std::string_view name) noexcept;

}  // namespace vorel::catalog
