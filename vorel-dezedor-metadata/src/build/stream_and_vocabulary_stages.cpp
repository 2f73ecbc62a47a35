#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/metadata/build_context.hpp>

#include "build/schema_stages.hpp"

namespace vorel::metadata {
namespace {

// The OASIS location of the standard vocabularies; a reference adds "/", the namespace and the suffix.
constexpr std::string_view standard_vocabulary_location = "https://oasis-tcs.github.io/odata-vocabularies/vocabularies";

CsdlAnnotation stream_annotation(const StreamDeclaration& declaration) {
  const std::string link = fmt::format("/{}({{key}})/{}", declaration.set, declaration.property);
  std::vector<CsdlPropertyValue> values = {
      {"ReadLink", AnnotationValue::make_string(link)},
      {"EditLink", AnnotationValue::make_string(link)},
      {"MaxSizeBytes", AnnotationValue::make_number(std::to_string(declaration.max_bytes))},
  };
  if (!declaration.content_types.empty()) {
    std::vector<AnnotationValue> types;
    for (const std::string& type : declaration.content_types) types.push_back(AnnotationValue::make_string(type));
    values.push_back({"AcceptableMediaTypes", AnnotationValue::make_collection(std::move(types))});
  }
  return {.term = "VorelData.Stream", .value = AnnotationValue::make_record(std::move(values))};
}

std::string encoding_text(const catalog::CodecForm& form) {
  struct Visitor {
    std::string operator()(const catalog::DecimalForm&) const { return "decimal"; }
    std::string operator()(const catalog::PaddedForm& padded) const { return fmt::format("padded:{}", padded.width); }
    std::string operator()(const catalog::GlobalIdForm& global) const { return fmt::format("globalId:{}", global.tag()); }
    std::string operator()(const catalog::RecordEncoding& record) const {
      return fmt::format("recordId:{}:{}", record.model().value, record.key());
    }
  };
  return std::visit(Visitor{}, form);
}

}  // namespace

void add_stream_properties(const BuildContext& context, SchemaParts& parts) {
  if (parts.entity_sets.empty()) return;
  for (const StreamDeclaration& declaration : context.settings.stream_declarations) {
    const auto set = std::find_if(parts.entity_sets.begin(), parts.entity_sets.end(),
                                  [&](const CsdlEntitySet& s) { return s.name == declaration.set; });
    if (set == parts.entity_sets.end()) continue;
    std::string_view type_name = set->entity_type;
    if (const std::size_t dot = type_name.rfind('.'); dot != std::string_view::npos) type_name.remove_prefix(dot + 1);
    const auto type = std::find_if(parts.entity_types.begin(), parts.entity_types.end(),
                                   [&](const CsdlEntityType& t) { return t.name == type_name; });
    if (type == parts.entity_types.end()) continue;
    const auto property = std::find_if(type->properties.begin(), type->properties.end(),
                                       [&](const CsdlProperty& p) { return p.name == declaration.property; });
    if (property == type->properties.end()) {
      type->properties.push_back(
          {.name = declaration.property, .type = "Edm.Stream", .annotations = {stream_annotation(declaration)}});
    } else if (property->type == "Edm.Stream") {
      property->annotations.push_back(stream_annotation(declaration));
    }
  }
}

CsdlReference vocabulary_reference(std::string_view namespace_name, std::string_view alias) {
  return {.json_uri = fmt::format("{}/{}.json", standard_vocabulary_location, namespace_name),
          .xml_uri = fmt::format("{}/{}.xml", standard_vocabulary_location, namespace_name),
          .includes = {{.namespace_name = std::string(namespace_name), .alias = std::string(alias)}}};
}

std::vector<CsdlReference> service_vocabulary_references(std::string_view own_vocabulary_uri) {
  return {
      vocabulary_reference("Org.OData.Core.V1", "Core"),
      vocabulary_reference("Org.OData.Validation.V1", "Validation"),
      vocabulary_reference("Org.OData.Capabilities.V1", "Capabilities"),
      vocabulary_reference("Org.OData.Aggregation.V1", "Aggregation"),
      {.json_uri = fmt::format("{}.json", own_vocabulary_uri),
       .xml_uri = fmt::format("{}.xml", own_vocabulary_uri),
       .includes = {{.namespace_name = "Vorel.Data.V1", .alias = "VorelData"}}},
  };
}

std::vector<CsdlTypeDefinition> key_type_definitions(const BuildContext& context) {
  std::vector<CsdlTypeDefinition> definitions;
  for (const auto& [name, codec] : context.encoded_key_types) {
    CsdlTypeDefinition definition{.name = name, .underlying_type = "Edm.String"};
    if (const catalog::RecordEncoding* record = codec.record_encoding()) {
      // A record id is the key text, "-" and thirteen base-32 characters.
      definition.max_length = record->key().size() + 14;
    }
    definition.annotations.push_back(
        {.term = "VorelData.StoredType", .value = AnnotationValue::make_string(std::string(catalog::stored_type_name(codec.stored())))});
    definition.annotations.push_back(
        {.term = "VorelData.Encoding", .value = AnnotationValue::make_string(encoding_text(codec.form()))});
    definitions.push_back(std::move(definition));
  }
  return definitions;
}

}  // namespace vorel::metadata
