#include "service/example_service.hpp"

#include <cstdlib>
#include <string_view>

#include <vorel/metadata/standard_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata::testing {
namespace {

constexpr std::string_view shop_definitions = R"([
  {"ID": "Categories", "title": "Product categories",
   "fields": [
     {"name": "id", "type": "sequence", "primaryKey": true},
     {"name": "name", "type": "text", "length": 60, "required": true, "title": "Name"}]},
  {"ID": "Products", "versionField": "version",
   "fields": [
     {"name": "id", "type": "sequence", "primaryKey": true},
     {"name": "name", "type": "text", "length": 120, "required": true},
     {"name": "status", "type": "enum", "valueMap": ["draft", "listed", "retired"]},
     {"name": "price", "type": "decimal"},
     {"name": "version", "type": "integer"},
     {"name": "categoryId", "type": "long", "foreignKey": "Categories.id"}]},
  {"ID": "SalesReport",
   "fields": [
     {"name": "region", "type": "text"},
     {"name": "total", "type": "decimal"}]}
])";

}  // namespace

ServiceModel example_shop_model() {
  auto parsed = platform::parse_json(shop_definitions);
  if (!parsed || !parsed->is_array()) std::abort();  // a fixture that does not parse is a broken test
  platform::sort_members_by_name_recursive(*parsed);
  const std::vector<platform::Json> definitions = *parsed->if_array();
  ServiceSettings settings;
  settings.namespace_name = "Shop";
  settings.own_vocabulary_uri = "https://shop.example/vocabularies/Vorel.Data.V1";
  CatalogJoinFacts facts;
  facts.namespace_name = settings.namespace_name;
  facts.default_database = ir::SharedText(std::string_view("main"));
  return build_model_pipeline(definitions, settings, std::nullopt, standard_model_build_hooks(std::move(facts)));
}

MetadataServiceInputs example_shop_inputs() {
  MetadataServiceInputs inputs{.service_url = "https://shop.example/shop", .expand_depth = 4};
  inputs.navigation_probes.push_back({.set = "Categories", .navigation = "productss", .collection = true,
                                      .navigable = true, .expandable = true, .filterable = true, .sortable = true,
                                      .top_supported = true, .skip_supported = true, .countable = false});
  inputs.navigation_probes.push_back(
      {.set = "Products", .navigation = "category", .navigable = true, .expandable = false, .filterable = true});
  return inputs;
}

}  // namespace vorel::metadata::testing
