#include <array>
#include <utility>

#include <vorel/metadata/read_catalog.hpp>

#include "publication/catalog_join_steps.hpp"

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

const CsdlAnnotation* first_annotation(const std::vector<CsdlAnnotation>& annotations, std::string_view term) {
  for (const auto& annotation : annotations) {
    if (annotation.term == term) return &annotation;
  }
  return nullptr;
}

const std::string* string_value(const CsdlAnnotation* annotation) {
  if (annotation == nullptr || annotation->value.kind != AnnotationValue::Kind::string) return nullptr;
  return &annotation->value.text;
}

}  // namespace

std::optional<EdmType> edm_type_of_name(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, EdmKind>, 12> primitives = {{
      {"Edm.String", EdmKind::string},
      {"Edm.Boolean", EdmKind::boolean},
      {"Edm.Int32", EdmKind::int32},
      {"Edm.Int64", EdmKind::int64},
      {"Edm.Double", EdmKind::double_},
      {"Edm.Decimal", EdmKind::decimal},
      {"Edm.Date", EdmKind::date},
      {"Edm.TimeOfDay", EdmKind::time_of_day},
      {"Edm.DateTimeOffset", EdmKind::date_time_offset},
      {"Edm.Duration", EdmKind::duration},
      {"Edm.Guid", EdmKind::guid},
      {"Edm.Binary", EdmKind::binary},
  }};
  for (const auto& [primitive, kind] : primitives) {
    if (primitive == name) return EdmType::of(kind);
  }
  return std::nullopt;
}

std::optional<EdmType> resolve_property_type(const CsdlSchema& schema, std::string_view name) {
  if (auto primitive = edm_type_of_name(name)) return primitive;
  if (!name.starts_with(schema.namespace_name) || name.size() <= schema.namespace_name.size() ||
      name[schema.namespace_name.size()] != '.') {
    return std::nullopt;
  }
  const std::string_view local = name.substr(schema.namespace_name.size() + 1);
  const CsdlTypeDefinition* definition = nullptr;
  for (const auto& candidate : schema.type_definitions) {
    if (candidate.name == local) {
      definition = &candidate;
      break;
    }
  }
  if (definition == nullptr) return std::nullopt;
  const auto* stored_text = string_value(first_annotation(definition->annotations, "VorelData.StoredType"));
  if (stored_text == nullptr) return std::nullopt;
  catalog::StoredType stored{};
  if (*stored_text == "Int64") {
    stored = catalog::StoredType::int64;
  } else if (*stored_text == "UInt128") {
    stored = catalog::StoredType::uint128;
  } else {
    return std::nullopt;
  }
  const auto* encoding = string_value(first_annotation(definition->annotations, "VorelData.Encoding"));
  if (encoding == nullptr) return std::nullopt;
  auto codec = catalog::Codec::parse_spec(stored, *encoding);
  if (!codec) return std::nullopt;
  return EdmType::encoded(*codec);
}

void apply_collations(catalog::EntitySet& set, const CatalogJoinFacts& facts, const UnionMemberMap& unions,
                      std::string_view set_name, const std::vector<CsdlProperty>& properties) {
  const auto union_entry = unions.find(std::string(set_name));
  for (const auto& property : properties) {
    const std::string* collation = nullptr;
    std::string_view flag_set = set_name;
    if (const auto found = facts.column_collations.find({std::string(set_name), property.name});
        found != facts.column_collations.end()) {
      collation = &found->second;
    } else if (union_entry != unions.end()) {
      for (const auto& member : union_entry->second) {
        const catalog::UnionColumn* mapping = nullptr;
        for (const auto& column : member.columns) {
          if (column.property == property.name) {
            mapping = &column;
            break;
          }
        }
        if (mapping == nullptr || !mapping->member_column) continue;
        const auto member_collation =
            facts.column_collations.find({std::string(member.set.view()), std::string(mapping->member_column->view())});
        if (member_collation == facts.column_collations.end()) continue;
        collation = &member_collation->second;
        flag_set = member.set.view();
        break;
      }
    }
    if (collation == nullptr) continue;
    const auto* carried = catalog::find_property_by_name(set.properties, property.name);
    if (carried == nullptr || carried->type.kind != EdmKind::string) continue;
    set = std::move(set).with_collation(property.name, *collation);
    auto& entry = set.collation_overrides.back();
    entry.first_flag = facts.collation_first_flag_sets.contains(flag_set);
    entry.second_flag = facts.collation_second_flag_sets.contains(flag_set);
  }
}

}  // namespace vorel::metadata
