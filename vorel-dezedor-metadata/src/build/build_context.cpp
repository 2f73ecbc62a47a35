#include <vorel/metadata/build_context.hpp>

namespace vorel::metadata {

SetFacts& set_facts_entry(BuildContext& context, std::string_view data_source) {
  const auto found = context.set_facts.find(std::string(data_source));
  if (found != context.set_facts.end()) return found->second;
  return context.set_facts.emplace(std::string(data_source), SetFacts{}).first->second;
}

void insert_field_type(FieldTypeTable& table, std::string_view data_source, std::string_view field,
                       std::string_view edm_type) {
  table.insert_or_assign(std::pair(std::string(data_source), std::string(field)), std::string(edm_type));
}

const std::string* find_field_type(const FieldTypeTable& table, std::string_view data_source,
                                   std::string_view field) {
  const auto found = table.find(std::pair(std::string(data_source), std::string(field)));
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace vorel::metadata
