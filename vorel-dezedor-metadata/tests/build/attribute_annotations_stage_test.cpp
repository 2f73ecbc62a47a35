#include <gtest/gtest.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/model_fixtures.hpp"
#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;

// Annotates each member the definition has and the description lacks with `VorelData.<member>`.
std::vector<CsdlAnnotation> missing_members(std::string_view, AttributeLevel, const platform::JsonObject& definition,
                                            const platform::JsonObject& described, std::span<const std::string_view> skip) {
  std::vector<CsdlAnnotation> annotations;
  for (const auto& member : definition) {
    if (std::find(skip.begin(), skip.end(), member.name) != skip.end() || described.find(member.name) != nullptr) continue;
    annotations.push_back({.term = "VorelData." + member.name, .value = AnnotationValue::make_json(member.value)});
  }
  return annotations;
}

struct Fixture {
  ServiceSettings settings;
  BuildContext context{settings};
  ModelBuildHooks hooks;
  CsdlDocument document;
  std::string written;

  Fixture() {
    for (const auto& definition : testing::definitions(R"([
        {"ID": "Orders", "title": "All orders", "fields": [{"name": "id", "mask": "#"}, {"name": "note"}]},
        {"ID": "Audit", "plural": "Audits", "fields": [{"name": "at", "format": "iso"}]}])")) {
      context.published_definitions.emplace(*definition.find("ID")->if_string(), definition);
    }
    document.schema.namespace_name = "NS";
    document.schema.entity_types.push_back({.name = "Orders", .properties = {{.name = "id"}, {.name = "note"}}});
    document.schema.complex_types.push_back({.name = "AuditRow", .properties = {{.name = "at"}}});
    document.schema.set_functions.push_back({.name = "Audit", .entity_type = "NS.AuditRow"});
    hooks.derive_client_sources = [this](std::string_view text) {
      written = std::string(text);
      return testing::definitions(R"([{"ID": "Orders", "fields": [{"name": "id"}, {"name": "note"}]},
                                      {"id": "Audit", "fields": [{"name": "at"}]}, {"fields": []}])");
    };
    hooks.definition_attributes = [](const DefinitionSet& published, std::span<const RejectedPattern>,
                                     std::string_view id) -> std::optional<Json> {
      const auto found = published.find(id);
      if (found == published.end()) return std::nullopt;
      return found->second;
    };
    hooks.attribute_annotations = missing_members;
  }
};

std::vector<std::string> terms(const std::vector<CsdlAnnotation>& annotations) {
  std::vector<std::string> result;
  for (const auto& annotation : annotations) result.push_back(annotation.term);
  return result;
}

TEST(PublishDefinitionAttributes, CarriesWhatTheDescriptionDoesNotImplyOnTypesRowsAndFields) {
  Fixture f;
  publish_definition_attributes(f.document, f.context, f.hooks);
  EXPECT_TRUE(f.written.starts_with(R"({"$Version":"4.01")"));
  EXPECT_EQ(terms(f.document.schema.entity_types[0].annotations), (std::vector<std::string>{"VorelData.title"}));
  EXPECT_EQ(terms(f.document.schema.entity_types[0].properties[0].annotations),
            (std::vector<std::string>{"VorelData.mask"}));
  EXPECT_TRUE(f.document.schema.entity_types[0].properties[1].annotations.empty());
  EXPECT_EQ(terms(f.document.schema.set_functions[0].annotations), (std::vector<std::string>{"VorelData.plural"}));
  EXPECT_EQ(terms(f.document.schema.complex_types[0].properties[0].annotations),
            (std::vector<std::string>{"VorelData.format"}));
}

TEST(PublishDefinitionAttributes, ATermTheTargetAlreadyCarriesIsNotPublishedTwice) {
  Fixture f;
  f.document.schema.entity_types[0].properties[0].annotations.push_back(
      {.term = "VorelData.mask", .value = AnnotationValue::make_string("server")});
  f.document.schema.entity_types[0].annotations.push_back(
      {.term = "VorelData.title", .qualifier = "other", .value = AnnotationValue::make_string("kept")});
  publish_definition_attributes(f.document, f.context, f.hooks);
  const auto& id_annotations = f.document.schema.entity_types[0].properties[0].annotations;
  ASSERT_EQ(id_annotations.size(), 1u);
  EXPECT_EQ(id_annotations[0].value, AnnotationValue::make_string("server"));
  // Another qualifier is another annotation.
  EXPECT_EQ(terms(f.document.schema.entity_types[0].annotations),
            (std::vector<std::string>{"VorelData.title", "VorelData.title"}));
}

TEST(PublishDefinitionAttributes, NothingWhenTheSettingIsOffOrTheComparisonIsNotWired) {
  Fixture off;
  off.settings.attribute_annotations = false;
  publish_definition_attributes(off.document, off.context, off.hooks);
  EXPECT_TRUE(off.document.schema.entity_types[0].annotations.empty());
  Fixture unwired;
  unwired.hooks.attribute_annotations = nullptr;
  publish_definition_attributes(unwired.document, unwired.context, unwired.hooks);
  EXPECT_TRUE(unwired.written.empty());
  EXPECT_TRUE(unwired.document.schema.entity_types[0].annotations.empty());
}

}  // namespace
}  // namespace vorel::metadata
