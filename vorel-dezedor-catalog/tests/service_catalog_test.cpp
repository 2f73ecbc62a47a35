#include <vorel/catalog/service_catalog.hpp>

#include <functional>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

CatalogProperty property(std::string_view name, EdmType type, bool nullable = false) {
  return CatalogProperty{.name = SharedText(name), .type = std::move(type), .nullable = nullable};
}

EdmType record_id(std::uint16_t model, std::string_view key) {
  return EdmType::encoded(*Codec::make(StoredType::int64, *RecordEncoding::make(model, key)));
}

EntitySet keyed(std::string_view name, std::vector<CatalogProperty> properties) {
  EntitySet set = EntitySet::make(SharedText(name), SharedText("main"));
  set.properties = std::move(properties);
  set.keys.push_back(set.properties.at(0).name);
  return set;
}

// Customers, Orders (to Customers), Tags and the OrderTags link table between them.
ServiceCatalog fixture() {
  ServiceCatalog catalog;
  return std::move(catalog)
      .with_set(keyed("Customers", {property("id", EdmType::of(EdmKind::int32)), property("name", EdmType::of(EdmKind::string))}))
      .with_set(keyed("Orders", {property("id", EdmType::of(EdmKind::int64)), property("customer", EdmType::of(EdmKind::byte)),
                                 property("amount", EdmType::decimal(10, 2))})
                    .with_navigation("Customer", "Customers", {{"customer", "id"}}, false)
                    .with_link_navigation("Tags", "Tags", "OrderTags", {"id", "order"}, {"tag", "id"}))
      .with_set(keyed("Tags", {property("id", EdmType::of(EdmKind::int64))}))
      .with_set(keyed("OrderTags", {property("order", EdmType::of(EdmKind::int64)), property("tag", EdmType::of(EdmKind::int16))}));
}

TEST(ServiceCatalogResolve, GivesSlotsAndRecordsTheSlotsOfEveryReference) {
  auto resolved = ServiceCatalog::resolve(fixture());
  ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
  ASSERT_TRUE(resolved->resolved());
  const EntitySet& orders = resolved->set_at(1);
  EXPECT_EQ(orders.name, "Orders");
  EXPECT_EQ(orders.id(), 1u);
  EXPECT_EQ(orders.navigations[0].target_slot, 0u);
  EXPECT_EQ(orders.navigations[1].target_slot, 2u);
  EXPECT_EQ(orders.navigations[1].link->table_slot, 3u);
}

struct BrokenCatalog {
  std::string_view what;
  std::function<void(ServiceCatalog&)> damage;
  ResolveError::Kind kind;
  std::string_view text;
};

void edit(ServiceCatalog& catalog, std::string_view set, const std::function<void(EntitySet&)>& change) {
  change(*catalog.find_set_mut(set));
}

const BrokenCatalog broken_catalogs[] = {
    {"bad declaration",
     [](ServiceCatalog& c) {
       edit(c, "Orders", [](EntitySet& s) {
         OperationDeclaration declaration;
         declaration.parameters.push_back(
             {.name = SharedText("n"), .type = EdmType::of(EdmKind::byte), .default_value = ir::Value::int64(300)});
         s.bindings.push_back({.name = SharedText("approve"), .declaration = declaration});
       });
     },
     ResolveError::Kind::operation_invalid, "`Orders` operation `approve`: 300 is out of the range of Edm.Byte"},
    {"missing target",
     [](ServiceCatalog& c) {
       edit(c, "Tags", [](EntitySet& s) { s = std::move(s).with_navigation("Owner", "People", {}, false); });
     },
     ResolveError::Kind::navigation_target_missing,
     "`Tags`: the navigation `Owner` targets `People`, which is not an entity set of the catalog"},
    {"missing link table",
     [](ServiceCatalog& c) {
       edit(c, "Tags", [](EntitySet& s) { s = std::move(s).with_link_navigation("Orders", "Orders", "Gone", {"id", "a"}, {"b", "id"}); });
     },
     ResolveError::Kind::link_table_missing,
     "`Tags`: the navigation `Orders` goes through the link table `Gone`, which is not an entity set of the catalog"},
    {"missing union member",
     [](ServiceCatalog& c) {
       edit(c, "Tags", [](EntitySet& s) { s.union_members = std::vector<UnionMember>{{.set = SharedText("Old")}}; });
     },
     ResolveError::Kind::union_member_missing, "`Tags`: the union member `Old` is not an entity set of the catalog"},
    {"keyset ordering not a property",
     [](ServiceCatalog& c) { edit(c, "Tags", [](EntitySet& s) { s.keyset_ordering = SharedText("seq"); }); },
     ResolveError::Kind::keyset_ordering_missing, "`Tags`: the keyset ordering `seq` is not a property of the set"},
    {"keyset ordering on a padded key",
     [](ServiceCatalog& c) {
       edit(c, "Tags", [](EntitySet& s) {
         s.properties.push_back(property("code", EdmType::encoded(*Codec::parse_spec(StoredType::int64, "padded:20"))));
         s.keyset_ordering = SharedText("code");
       });
     },
     ResolveError::Kind::keyset_ordering_type,
     "`Tags`: the keyset ordering `code` is Encoded(Codec { stored: Int64, form: Padded(20) }), and a keyset cursor is an Int64"},
    {"keyset ordering nullable",
     [](ServiceCatalog& c) {
       edit(c, "Tags", [](EntitySet& s) {
         s.properties.push_back(property("seq", EdmType::of(EdmKind::int64), true));
         s.keyset_ordering = SharedText("seq");
       });
     },
     ResolveError::Kind::keyset_ordering_nullable,
     "`Tags`: the keyset ordering `seq` is nullable, and a keyset cursor needs a value in every row"},
    {"relation of text to number",
     [](ServiceCatalog& c) {
       edit(c, "Customers", [](EntitySet& s) { s = std::move(s).with_navigation("Orders", "Orders", {{"name", "id"}}, true); });
     },
     ResolveError::Kind::relation_kind_mismatch,
     "`Customers`: the navigation `Orders` relates `Customers.name` (Edm.String) to `Orders.id` (Edm.Int64), which "
     "cannot be compared; both sides of a relation must hold the same kind of value"},
    {"record-id model with two keys",
     [](ServiceCatalog& c) {
       edit(c, "Customers", [](EntitySet& s) { s.properties.push_back(property("ref", record_id(7, "cust"))); });
       edit(c, "Tags", [](EntitySet& s) { s.properties.push_back(property("ref", record_id(7, "tag"))); });
     },
     ResolveError::Kind::property_invalid, "`Tags.ref`: recordId model 7 has both key `cust` and `tag`"},
};

TEST(ServiceCatalogResolve, RefusesEachInconsistencyWithItsMessage) {
  for (const auto& [what, damage, kind, text] : broken_catalogs) {
    SCOPED_TRACE(what);
    ServiceCatalog catalog = fixture();
    damage(catalog);
    const auto resolved = ServiceCatalog::resolve(std::move(catalog));
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().kind, kind);
    EXPECT_EQ(resolved.error().text(), text);
  }
}

TEST(ServiceCatalogResolve, ChecksRecordIdKeysAndRelations) {
  ServiceCatalog catalog = fixture();
  edit(catalog, "Customers", [](EntitySet& s) { s.properties.push_back(property("ref", record_id(7, "cust"))); });
  edit(catalog, "Tags", [](EntitySet& s) { s.properties.push_back(property("ref", record_id(8, "cust"))); });
  EXPECT_EQ(ServiceCatalog::resolve(catalog).error().text(), "`Tags.ref`: recordId key `cust` names both model 7 and 8");

  catalog = fixture();
  edit(catalog, "Customers", [](EntitySet& s) { s.properties.push_back(property("ref", record_id(7, "cust"))); });
  edit(catalog, "Tags", [](EntitySet& s) {
    s.properties.push_back(property("cust", EdmType::of(EdmKind::int64)));
    s = std::move(s).with_navigation("Customer", "Customers", {{"cust", "ref"}}, false);
  });
  EXPECT_EQ(ServiceCatalog::resolve(catalog).error().text(),
            "`Tags.cust`: recordId relation to `Customers.ref` requires the same encoding on both fields");

  catalog = fixture();
  edit(catalog, "Tags", [](EntitySet& s) {
    s.properties.push_back(property("price", EdmType::decimal(10, 3)));
    s = std::move(s).with_navigation("Order", "Orders", {{"price", "amount"}}, false);
  });
  EXPECT_EQ(ServiceCatalog::resolve(catalog).error().kind, ResolveError::Kind::relation_kind_mismatch);
}

TEST(ServiceCatalogBuilders, ReplaceByNameAndClearTheResolvedFlag) {
  ServiceCatalog catalog = *ServiceCatalog::resolve(fixture());
  catalog = std::move(catalog).with_set(keyed("Orders", {property("id", EdmType::of(EdmKind::int64))}));
  EXPECT_FALSE(catalog.resolved());
  ASSERT_EQ(catalog.sets().size(), 4u);
  EXPECT_EQ(catalog.sets().back().name, "Orders");
  EXPECT_EQ(catalog.sets().back().properties.size(), 1u);
  EXPECT_EQ(find_set_slot(catalog.sets(), "Tags"), 1u);
  EXPECT_EQ(find_entity_set_by_name(catalog.sets(), "Nope"), nullptr);
}

class Policy final : public AccessPolicy {
 public:
  explicit Policy(bool open) : open_(open) {}
  bool is_unrestricted() const override { return open_; }

 private:
  bool open_;
};

class Entry final : public SetEntry {};

TEST(ServiceCatalogLookups, FindSetsByNameAndDatabase) {
  ServiceCatalog catalog = fixture();
  edit(catalog, "Tags", [](EntitySet& s) { s.etag.kind = EtagMode::Kind::native; });
  catalog = std::move(catalog)
                .with_access_policy(SharedText("Orders"), std::make_shared<Policy>(false))
                .with_access_policy(SharedText("Tags"), std::make_shared<Policy>(true));
  catalog.per_set_lists[1].push_back({SharedText("Orders"), {std::make_shared<Entry>()}});

  const auto tags = catalog.find_set({"Tags", "main"});
  ASSERT_TRUE(tags.has_value());
  ASSERT_EQ(tags->columns.size(), 2u);
  EXPECT_EQ(tags->columns.back().name, "$etag");
  EXPECT_TRUE(tags->columns.back().nullable);
  EXPECT_EQ(catalog.find_set({"Orders", "main"})->columns.size(), 3u);
  EXPECT_EQ(catalog.find_set({"Orders", "other"}), std::nullopt);

  EXPECT_NE(catalog.find_set_ref({"Orders", "main"}), nullptr);
  EXPECT_EQ(catalog.find_set_ref({"Tags", "main"}), nullptr);  // restricts nothing
  EXPECT_EQ(catalog.find_set_ref({"Customers", "main"}), nullptr);
  EXPECT_EQ(catalog.access_policy_of("Tags"), nullptr);

  EXPECT_EQ(catalog.set_entries(1, {"Orders", "main"}).size(), 1u);
  EXPECT_TRUE(catalog.set_entries(1, {"Orders", "other"}).empty());
  EXPECT_TRUE(catalog.set_entries(0, {"Orders", "main"}).empty());
}

TEST(ServiceCatalogDeathTest, SlotReadsNeedAResolvedCatalog) {
  const ServiceCatalog catalog = fixture();
  EXPECT_DEATH((void)catalog.set_at(0), "the catalog is read by slot before ServiceCatalog::resolve");
  EXPECT_DEATH((void)catalog.sets()[0].id(), "EntitySet::id of a set outside a resolved catalog");
}

}  // namespace
}  // namespace vorel::catalog
