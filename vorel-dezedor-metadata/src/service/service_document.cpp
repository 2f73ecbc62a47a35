#include <vorel/metadata/service_document.hpp>

#include <algorithm>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/csdl_json.hpp>

namespace vorel::metadata {
namespace {

std::string entry(std::string_view name, std::string_view kind) {
  const std::string quoted = json_string(name);
  std::string text = "{\"name\":";
  text += quoted;
  text += ",\"kind\":\"";
  text += kind;
  text += "\",\"url\":";
  text += quoted;
  text += '}';
  return text;
}

}  // namespace

std::vector<std::string> write_entity_set_entries(std::span<const catalog::EntitySet> sets,
                                                  std::span<const std::string> excluded) {
  std::vector<std::string> entries;
  for (const catalog::EntitySet& set : sets) {
    if (set.unaddressable) continue;
    const std::string_view name = set.name.view();
    if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
    entries.push_back(entry(name, "EntitySet"));
  }
  return entries;
}

std::string write_service_document(std::string_view root, std::span<const catalog::EntitySet> sets,
                                   const CsdlSchema& schema) {
  std::vector<std::string> keyless;
  for (const CsdlSetFunction& function : schema.set_functions) keyless.push_back(function.name);
  std::vector<std::string> entries = write_entity_set_entries(sets, keyless);
  for (const std::string& name : keyless) entries.push_back(entry(name, "FunctionImport"));

  std::string text = "{\"@odata.context\":";
  text += json_string(std::string(root) + "/$metadata");
  text += ",\"value\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += entries[i];
  }
  text += "]}";
  return text;
}

}  // namespace vorel::metadata
