#include <vorel/catalog/entity_set.hpp>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace vorel::catalog {
namespace {

SharedText share(std::string_view text) { return SharedText(text); }

}  // namespace

EntitySet EntitySet::make(SharedText name, SharedText database) {
  EntitySet set;
  set.name = std::move(name);
  set.database = std::move(database);
  return set;
}

EntitySet EntitySet::with_navigation(std::string_view navigation, std::string_view target,
                                     const std::vector<std::pair<std::string_view, std::string_view>>& key_pairs,
                                     bool many) && {
  CatalogNavigation added{.name = share(navigation), .target = share(target), .many = many};
  for (const auto& [source, destination] : key_pairs) added.key_pairs.push_back({share(source), share(destination)});
  navigations.push_back(std::move(added));
  return std::move(*this);
}

EntitySet EntitySet::with_link_navigation(std::string_view navigation, std::string_view target,
                                          std::string_view link_table,
                                          std::pair<std::string_view, std::string_view> source_pair,
                                          std::pair<std::string_view, std::string_view> target_pair) && {
  NavigationLink link{.table = share(link_table),
                      .source_pairs = {{share(source_pair.first), share(source_pair.second)}},
                      .target_pairs = {{share(target_pair.first), share(target_pair.second)}}};
  navigations.push_back(
      CatalogNavigation{.name = share(navigation), .target = share(target), .link = std::move(link), .many = true});
  return std::move(*this);
}

EntitySet EntitySet::with_collation(std::string_view property, std::string_view collation) && {
  std::erase_if(collation_overrides, [&](const CollationOverride& entry) { return entry.property == property; });
  collation_overrides.push_back({share(property), share(collation)});
  return std::move(*this);
}

EntitySet EntitySet::with_restrictions(const SetRestrictions& restrictions) && {
  for (const WriteRefusal& refusal : restrictions.refused_writes) {
    const bool present = std::any_of(write_refusals.begin(), write_refusals.end(),
                                     [&](const WriteRefusal& entry) { return entry.kind == refusal.kind; });
    if (!present) write_refusals.push_back(refusal);
  }
  for (const QueryOptionKind option : restrictions.refused_options) {
    if (std::find(refused_options.begin(), refused_options.end(), option) == refused_options.end()) {
      refused_options.push_back(option);
    }
  }
  return std::move(*this);
}

std::uint32_t EntitySet::id() const {
  if (slot_ == unassigned_slot) {
    std::fputs("EntitySet::id of a set outside a resolved catalog\n", stderr);
    std::abort();
  }
  return slot_;
}

bool EntitySet::has_synthesized_etag() const noexcept {
  return etag.kind == EtagMode::Kind::native || etag.kind == EtagMode::Kind::sql || etag.kind == EtagMode::Kind::foreign;
}

std::optional<CatalogProperty> EntitySet::property_info(std::string_view property) const {
  if (const CatalogProperty* found = find_property_by_name(properties, property)) return *found;
  if (property == "$etag" && has_synthesized_etag()) {
    return CatalogProperty{.name = SharedText("$etag"), .type = EdmType::of(EdmKind::string), .nullable = true};
  }
  return std::nullopt;
}

std::optional<std::vector<SharedText>> EntitySet::etag_columns() const {
  if (etag.kind == EtagMode::Kind::columns) return etag.columns;
  if (has_synthesized_etag()) return std::vector<SharedText>{SharedText("$etag")};
  return std::nullopt;
}

std::optional<ir::Collation> EntitySet::property_collation(std::string_view property,
                                                           const std::optional<ir::Collation>& default_collation) const {
  const CatalogProperty* found = find_property_by_name(properties, property);
  if (!found || found->list_valued || found->type.kind != EdmKind::string) return std::nullopt;
  for (const CollationOverride& entry : collation_overrides) {
    if (entry.property == property) {
      return ir::Collation{.name = {ir::CollationName::Kind::named, entry.collation}, .case_mode = ir::CaseMode::sensitive};
    }
  }
  return default_collation;
}

std::vector<DeclaredColumn> EntitySet::columns(const std::optional<ir::Collation>& default_collation) const {
  std::vector<DeclaredColumn> columns;
  columns.reserve(properties.size());
  for (const CatalogProperty& property : properties) {
    ir::ScalarType scalar = property.type.scalar_type();
    columns.push_back(DeclaredColumn{
        .name = property.name,
        .type = property.list_valued ? ir::IrType::collection_of(std::move(scalar)) : ir::IrType::of(std::move(scalar)),
        .collation = default_collation ? property_collation(property.name.view(), default_collation) : std::nullopt,
        .nullable = property.nullable});
  }
  return columns;
}

std::optional<std::string> EntitySet::read_only_message() const {
  if (union_members) return fmt::format("`{}` is a union of other sets and is read-only", name.view());
  if (etag.kind == EtagMode::Kind::foreign) {
    return fmt::format("`{}` exposes another service's entity tags and is read-only", name.view());
  }
  return read_only_reason;
}

std::optional<std::string> EntitySet::write_refusal(WriteKind kind) const {
  if (auto message = read_only_message()) return message;
  for (const WriteRefusal& entry : write_refusals) {
    if (entry.kind == kind) return entry.message;
  }
  return std::nullopt;
}

std::vector<RequestMethod> EntitySet::allowed_methods(bool entity) const {
  std::vector<RequestMethod> methods{RequestMethod::get};
  if (entity) {
    if (!write_refusal(WriteKind::update)) {
      methods.push_back(RequestMethod::put);
      methods.push_back(RequestMethod::patch);
    }
    if (!write_refusal(WriteKind::remove)) methods.push_back(RequestMethod::remove);
  } else if (!write_refusal(WriteKind::insert)) {
    methods.push_back(RequestMethod::post);
  }
  return methods;
}

bool EntitySet::concurrency_checked() const {
  if (etag.kind == EtagMode::Kind::none) return false;
  return !write_refusal(WriteKind::update) || !write_refusal(WriteKind::remove);
}

const CatalogProperty* find_property_by_name(const std::vector<CatalogProperty>& properties,
                                             std::string_view name) noexcept {
  for (const CatalogProperty& property : properties) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

const CatalogNavigation* find_navigation_by_name(const std::vector<CatalogNavigation>& navigations,
                                                 std::string_view name) noexcept {
  for (const CatalogNavigation& navigation : navigations) {
    if (navigation.name == name) return &navigation;
  }
  return nullptr;
}

bool find_arc_str(const std::vector<SharedText>& names, std::string_view name) noexcept {
  return std::any_of(names.begin(), names.end(), [&](const SharedText& entry) { return entry == name; });
}

CatalogProperty make_computed_property(SharedText name, EdmType type) {
  return CatalogProperty{.name = std::move(name), .type = std::move(type), .nullable = true};
}

CatalogProperty make_rolled_property(EdmType type) {
  return CatalogProperty{.name = SharedText("$rolled"), .type = std::move(type), .nullable = false};
}

}  // namespace vorel::catalog
