// Resolution of a catalog: declarations, record-id models, slots and every cross-reference.
#include <map>
#include <string>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>

namespace vorel::catalog {
namespace {

using Failure = std::optional<ResolveError>;

Failure check_bindings(const std::vector<EntitySet>& sets) {
  for (const EntitySet& set : sets) {
    for (const OperationBinding& binding : set.bindings) {
      if (!binding.declaration) continue;
      if (auto message = check_operation_declaration(*binding.declaration)) {
        return ResolveError{.kind = ResolveError::Kind::operation_invalid, .set = set.name, .name = binding.name,
                            .message = std::move(*message)};
      }
    }
  }
  return std::nullopt;
}

// Model numbers and keys of record ids must pair one to one across the service.
Failure check_record_models(const std::vector<EntitySet>& sets) {
  std::map<std::uint16_t, std::string, std::less<>> key_of_model;
  std::map<std::string, std::uint16_t, std::less<>> model_of_key;
  for (const EntitySet& set : sets) {
    for (const CatalogProperty& property : set.properties) {
      if (!property.type.codec) continue;
      const RecordEncoding* encoding = property.type.codec->record_encoding();
      if (!encoding) continue;
      const std::uint16_t model = encoding->model().value;
      const std::string_view key = encoding->key();
      const auto invalid = [&](std::string message) {
        return ResolveError{.kind = ResolveError::Kind::property_invalid, .set = set.name, .name = property.name,
                            .message = std::move(message)};
      };
      if (const auto seen = key_of_model.find(model); seen != key_of_model.end() && seen->second != key) {
        return invalid(fmt::format("recordId model {} has both key `{}` and `{}`", model, seen->second, key));
      }
      if (const auto seen = model_of_key.find(key); seen != model_of_key.end() && seen->second != model) {
        return invalid(fmt::format("recordId key `{}` names both model {} and {}", key, seen->second, model));
      }
      key_of_model.emplace(model, std::string(key));
      model_of_key.emplace(std::string(key), model);
    }
  }
  return std::nullopt;
}

Failure check_keyset_ordering(const EntitySet& set) {
  if (!set.keyset_ordering) return std::nullopt;
  const SharedText& name = *set.keyset_ordering;
  const CatalogProperty* property = find_property_by_name(set.properties, name.view());
  if (!property) return ResolveError{.kind = ResolveError::Kind::keyset_ordering_missing, .set = set.name, .name = name};
  if (property->type.kind != EdmKind::int64 && !property->type.is_record_id()) {
    return ResolveError{.kind = ResolveError::Kind::keyset_ordering_type, .set = set.name, .name = name,
                        .first_type = property->type};
  }
  if (property->nullable) {
    return ResolveError{.kind = ResolveError::Kind::keyset_ordering_nullable, .set = set.name, .name = name};
  }
  return std::nullopt;
}

// Both sides of each pair must hold values that compare; a record id needs the same encoding on both.
Failure check_relation_pairs(const EntitySet& owner, const CatalogNavigation& navigation, const EntitySet& source,
                             const EntitySet& target, const std::vector<NamePair>& pairs) {
  for (const NamePair& pair : pairs) {
    const CatalogProperty* from = find_property_by_name(source.properties, pair.first.view());
    const CatalogProperty* to = find_property_by_name(target.properties, pair.second.view());
    // An undeclared property was already refused by the model build.
    if (!from || !to) continue;
    if (from->type != to->type && (from->type.is_record_id() || to->type.is_record_id())) {
      return ResolveError{.kind = ResolveError::Kind::property_invalid, .set = source.name, .name = from->name,
                          .message = fmt::format("recordId relation to `{}.{}` requires the same encoding on both fields",
                                                 target.name.view(), to->name.view())};
    }
    if (!from->type.comparable(to->type)) {
      return ResolveError{.kind = ResolveError::Kind::relation_kind_mismatch, .set = owner.name, .name = navigation.name,
                          .first_set = source.name, .first_property = from->name, .second_set = target.name,
                          .second_property = to->name, .first_type = from->type, .second_type = to->type};
    }
  }
  return std::nullopt;
}

Failure resolve_set(const std::vector<EntitySet>& original, EntitySet& set) {
  if (auto failure = check_keyset_ordering(set)) return failure;
  for (CatalogNavigation& navigation : set.navigations) {
    const auto target = find_set_slot(original, navigation.target.view());
    if (!target) {
      return ResolveError{.kind = ResolveError::Kind::navigation_target_missing, .set = set.name, .name = navigation.name,
                          .target = navigation.target};
    }
    navigation.target_slot = *target;
    const EntitySet& target_set = original[*target];
    if (auto failure = check_relation_pairs(set, navigation, set, target_set, navigation.key_pairs)) return failure;
    if (!navigation.link) continue;
    NavigationLink& link = *navigation.link;
    const auto table = find_set_slot(original, link.table.view());
    if (!table) {
      return ResolveError{.kind = ResolveError::Kind::link_table_missing, .set = set.name, .name = navigation.name,
                          .target = link.table};
    }
    link.table_slot = *table;
    const EntitySet& link_set = original[*table];
    if (auto failure = check_relation_pairs(set, navigation, set, link_set, link.source_pairs)) return failure;
    if (auto failure = check_relation_pairs(set, navigation, link_set, target_set, link.target_pairs)) return failure;
  }
  if (set.union_members) {
    for (UnionMember& member : *set.union_members) {
      const auto slot = find_set_slot(original, member.set.view());
      if (!slot) return ResolveError{.kind = ResolveError::Kind::union_member_missing, .set = set.name, .name = member.set};
      member.slot = *slot;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<ServiceCatalog, ResolveError> ServiceCatalog::resolve(ServiceCatalog catalog) {
  if (auto failure = check_bindings(catalog.sets_)) return std::unexpected(std::move(*failure));
  if (auto failure = check_record_models(catalog.sets_)) return std::unexpected(std::move(*failure));
  // Work on a copy so that nothing half-resolved survives a failure.
  std::vector<EntitySet> resolved = catalog.sets_;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    resolved[i].assign_slot(std::uint32_t(i));
    if (auto failure = resolve_set(catalog.sets_, resolved[i])) return std::unexpected(std::move(*failure));
  }
  catalog.sets_ = std::move(resolved);
  catalog.resolved_ = true;
  return catalog;
}

}  // namespace vorel::catalog
