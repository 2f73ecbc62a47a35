#include <vorel/metadata/own_vocabulary_terms.hpp>

#include <fmt/format.h>

#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/lower_first.hpp>

#include "csdl/attribute_schema.hpp"
#include "csdl/term_tables.hpp"

namespace vorel::metadata {
namespace {

struct Sighting {
  AttributeKind kind;
  bool on_source = false;
  bool on_field = false;
};

CsdlTerm generated_term(const std::string& name, const Sighting& sighting) {
  CsdlTerm term;
  term.name = name;
  switch (sighting.kind) {
    case AttributeKind::boolean: term.type = "Edm.Boolean"; break;
    case AttributeKind::integer: term.type = "Edm.Int64"; break;
    case AttributeKind::number: term.type = "Edm.Double"; break;
    case AttributeKind::collection:
      term.type = "Edm.Untyped";
      term.collection = true;
      break;
    case AttributeKind::text: term.type = "Edm.String"; break;
    case AttributeKind::any: term.type = "Edm.Untyped"; break;
  }
  if (sighting.on_source) term.applies_to = {"EntityType", "ComplexType", "Function"};
  if (sighting.on_field) term.applies_to.emplace_back("Property");
  term.description = fmt::format("The DataSource attribute `{}`, carried as it is", lower_first(name));
  return term;
}

CsdlTerm fixed_term(const TermRow& row) {
  return CsdlTerm{std::string(row.name), std::string(row.type), row.collection,
                  std::vector<std::string>(row.applies_to.begin(), row.applies_to.end()),
                  std::string(row.description)};
}

}  // namespace

std::map<std::string, CsdlTerm, std::less<>> own_vocabulary_terms() {
  std::map<std::string, Sighting, std::less<>> sightings;
  for (const AttributeLevel level : {AttributeLevel::source, AttributeLevel::field}) {
    for (const ListedAttribute& attribute : listed_attributes(level)) {
      if (is_structural_attribute(attribute.name) || !has_term_form(attribute.name)) continue;
      const AttributeKind kind = attribute.kind == AttributeKind::text && is_free_form_attribute(attribute.name)
                                     ? AttributeKind::any
                                     : attribute.kind;
      auto [at, first] = sightings.try_emplace(capitalize_first(attribute.name), Sighting{kind});
      if (!first && at->second.kind != kind) at->second.kind = AttributeKind::any;
      (level == AttributeLevel::source ? at->second.on_source : at->second.on_field) = true;
    }
  }

  std::map<std::string, CsdlTerm, std::less<>> terms;
  for (const auto& [name, sighting] : sightings) terms.insert_or_assign(name, generated_term(name, sighting));
  for (const auto rows : {rule_term_rows(), client_term_rows(), service_term_rows()}) {
    for (const TermRow& row : rows) terms.insert_or_assign(std::string(row.name), fixed_term(row));
  }
  return terms;
}

}  // namespace vorel::metadata
