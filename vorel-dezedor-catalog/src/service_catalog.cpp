#include <vorel/catalog/service_catalog.hpp>

#include <cstdio>
#include <cstdlib>

namespace vorel::catalog {
namespace {

[[noreturn]] void fail(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

ServiceCatalog ServiceCatalog::with_set(EntitySet set) && {
  std::erase_if(sets_, [&](const EntitySet& existing) { return existing.name == set.name; });
  sets_.push_back(std::move(set));
  resolved_ = false;
  return std::move(*this);
}

ServiceCatalog ServiceCatalog::with_access_policy(SharedText set_name, AccessPolicyRef policy) && {
  std::erase_if(access_policies, [&](const auto& entry) { return entry.first == set_name; });
  access_policies.emplace_back(std::move(set_name), std::move(policy));
  return std::move(*this);
}

EntitySet* ServiceCatalog::find_set_mut(std::string_view name) {
  resolved_ = false;
  for (EntitySet& set : sets_) {
    if (set.name == name) return &set;
  }
  return nullptr;
}

const EntitySet& ServiceCatalog::set_at(std::uint32_t slot) const {
  if (!resolved_) fail("the catalog is read by slot before ServiceCatalog::resolve");
  if (slot >= sets_.size()) fail("ServiceCatalog::set_at: slot out of range");
  return sets_[slot];
}

AccessPolicyRef ServiceCatalog::access_policy_of(std::string_view set_name) const {
  for (const auto& [name, policy] : access_policies) {
    if (name == set_name) return policy && !policy->is_unrestricted() ? policy : nullptr;
  }
  return nullptr;
}

const EntitySet* ServiceCatalog::match(SetKey key) const noexcept {
  for (const EntitySet& set : sets_) {
    if (set.name == key.set && set.database == key.database) return &set;
  }
  return nullptr;
}

std::optional<SetShape> ServiceCatalog::find_set(SetKey key) const {
  const EntitySet* set = match(key);
  if (!set) return std::nullopt;
  SetShape shape{set->columns(default_collation), set->keys};
  if (set->has_synthesized_etag()) {
    shape.columns.push_back(DeclaredColumn{.name = SharedText("$etag"),
                                           .type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)),
                                           .nullable = true});
  }
  return shape;
}

AccessPolicyRef ServiceCatalog::find_set_ref(SetKey key) const {
  const EntitySet* set = match(key);
  return set ? access_policy_of(set->name.view()) : nullptr;
}

std::vector<SetEntryRef> ServiceCatalog::set_entries(std::size_t list, SetKey key) const {
  const EntitySet* set = match(key);
  if (!set) return {};
  for (const auto& [name, entries] : per_set_lists.at(list)) {
    if (name == set->name) return entries;
  }
  return {};
}

const EntitySet* find_entity_set_by_name(std::span<const EntitySet> sets, std::string_view name) noexcept {
  for (const EntitySet& set : sets) {
    if (set.name == name) return &set;
  }
  return nullptr;
}

std::optional<std::uint32_t> find_set_slot(const std::vector<EntitySet>& sets, std::string_view name) noexcept {
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].name == name) return std::uint32_t(i);
  }
  return std::nullopt;
}

}  // namespace vorel::catalog
