#pragma once
// A small resolved catalog the engine tests share:
//   Orders(ID Int32; Total Decimal, Name String, CustomerId Int64) -> Lines (many), Customer (one)
//   Lines(OrderId Int32, LineNo Int32; Qty Int32) -> Product (one)
//   Customers(ID Int64; Name String), Products(ID Guid; Name String)
//   Codes(Code String), Days(Day Date), Hidden(ID Int32, not addressable)
#include <initializer_list>
#include <utility>

#include <vorel/catalog/service_catalog.hpp>

namespace vorel::odata::testing {

inline catalog::CatalogProperty property(std::string_view name, catalog::EdmKind kind) {
  return catalog::CatalogProperty{.name = ir::SharedText(name), .type = catalog::EdmType::of(kind), .nullable = false};
}

inline catalog::EntitySet keyed_set(std::string_view name, std::vector<catalog::CatalogProperty> properties,
                                    std::size_t key_count = 1) {
  auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText("main"));
  set.properties = std::move(properties);
  for (std::size_t i = 0; i < key_count; ++i) set.keys.push_back(set.properties.at(i).name);
  return set;
}

inline const catalog::ServiceCatalog& test_catalog() {
  using catalog::EdmKind;
  static const catalog::ServiceCatalog resolved = [] {
    auto orders = keyed_set("Orders", {property("ID", EdmKind::int32), property("Total", EdmKind::decimal),
                                       property("Name", EdmKind::string), property("CustomerId", EdmKind::int64)})
                      .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true)
                      .with_navigation("Customer", "Customers", {{"CustomerId", "ID"}}, false);
    auto lines = keyed_set("Lines", {property("OrderId", EdmKind::int32), property("LineNo", EdmKind::int32),
                                     property("Qty", EdmKind::int32), property("ProductId", EdmKind::guid)},
                           2)
                     .with_navigation("Product", "Products", {{"ProductId", "ID"}}, false);
    auto hidden = keyed_set("Hidden", {property("ID", EdmKind::int32)});
    hidden.unaddressable = true;
    auto catalog = catalog::ServiceCatalog()
                       .with_set(std::move(orders))
                       .with_set(std::move(lines))
                       .with_set(keyed_set("Customers", {property("ID", EdmKind::int64), property("Name", EdmKind::string)}))
                       .with_set(keyed_set("Products", {property("ID", EdmKind::guid), property("Name", EdmKind::string)}))
                       .with_set(keyed_set("Codes", {property("Code", EdmKind::string)}))
                       .with_set(keyed_set("Days", {property("Day", EdmKind::date)}))
                       .with_set(std::move(hidden));
    auto result = catalog::ServiceCatalog::resolve(std::move(catalog));
    return std::move(*result);
  }();
  return resolved;
}

inline const catalog::EntitySet& test_set(std::string_view name) {
  return *catalog::find_entity_set_by_name(test_catalog().sets(), name);
}

}  // namespace vorel::odata::testing
