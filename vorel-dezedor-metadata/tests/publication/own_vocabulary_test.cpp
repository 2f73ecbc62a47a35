#include <vorel/metadata/own_vocabulary.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

std::vector<std::string> names_of(const std::vector<CsdlComplexType>& types) {
  std::vector<std::string> names;
  for (const auto& type : types) names.push_back(type.name);
  return names;
}

TEST(OwnVocabulary, IsTheSameForEveryCallAndReferencesCore) {
  const auto document = build_own_vocabulary();
  EXPECT_EQ(document, build_own_vocabulary());
  EXPECT_EQ(document.schema.namespace_name, "Vorel.Data.V1");
  EXPECT_EQ(document.schema.alias, "VorelData");
  EXPECT_FALSE(document.schema.entity_container);
  ASSERT_EQ(document.references.size(), 1u);
  EXPECT_EQ(document.references[0].json_uri,
            "https://oasis-tcs.github.io/odata-vocabularies/vocabularies/Org.OData.Core.V1.json");
  EXPECT_EQ(document.references[0].includes[0].alias, "Core");
}

TEST(OwnVocabulary, ComplexTypesInTheirOrderEachWithADescription) {
  const auto document = build_own_vocabulary();
  EXPECT_EQ(names_of(document.schema.complex_types),
            (std::vector<std::string>{"CollationSpec", "PreferenceSpec", "DeletePreviewSet", "ContextSpec", "StreamSpec"}));
  for (const auto& type : document.schema.complex_types) {
    ASSERT_EQ(type.annotations.size(), 1u);
    EXPECT_EQ(type.annotations[0].term, "Core.Description");
  }
  const auto& preview = document.schema.complex_types[2];
  ASSERT_EQ(preview.properties.size(), 5u);
  EXPECT_EQ(preview.properties[2].name, "Keys");
  EXPECT_TRUE(preview.properties[2].collection);
  EXPECT_TRUE(preview.properties[2].nullable);
  EXPECT_FALSE(preview.properties[1].nullable);
}

TEST(OwnVocabulary, FilterFunctionsThenTheBoundOperationsOfEveryEntityType) {
  const auto& operations = build_own_vocabulary().schema.operations;
  ASSERT_EQ(operations.size(), 9u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(operations[i].name);
    EXPECT_TRUE(operations[i].is_function);
    EXPECT_FALSE(operations[i].is_composable);
    EXPECT_FALSE(operations[i].binding);
    EXPECT_EQ(operations[i].parameters.size(), operations[i].name == "regexp" ? 3u : 2u);
    EXPECT_TRUE(operations[i].return_type->nullable);
    for (const auto& parameter : operations[i].parameters) {
      EXPECT_EQ(parameter.optional, parameter.name == "CaseInsensitive");
    }
  }
  EXPECT_EQ(operations[5].name, "regexp");
  EXPECT_EQ(operations[6].name, "Validate");
  EXPECT_TRUE(operations[6].binding->collection);
  EXPECT_EQ(operations[7].name, "Validate");
  EXPECT_FALSE(operations[7].binding->collection);
  EXPECT_EQ(operations[8].name, "DeletePreview");
  EXPECT_EQ(operations[8].binding->type, "Edm.EntityType");
  EXPECT_EQ(operations[8].return_type, (CsdlReturnType{"Vorel.Data.V1.DeletePreviewSet", true, false}));
  EXPECT_EQ(operations[6].annotations, operations[7].annotations);
  EXPECT_NE(operations[6].annotations, operations[8].annotations);
}

}  // namespace
}  // namespace vorel::metadata
