#include <vorel/metadata/own_vocabulary_terms.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/own_vocabulary.hpp>
#include "csdl/attribute_schema.hpp"

namespace vorel::metadata {
namespace {

using Names = std::vector<std::string>;
const Names on_types = {"EntityType", "ComplexType", "Function"};
const Names on_types_and_properties = {"EntityType", "ComplexType", "Function", "Property"};
const Names on_properties = {"Property"};

const auto& terms() {
  static const auto built = own_vocabulary_terms();
  return built;
}

const CsdlTerm& term(std::string_view name) {
  const auto found = terms().find(name);
  EXPECT_NE(found, terms().end()) << name;
  static const CsdlTerm missing;
  return found == terms().end() ? missing : found->second;
}

TEST(OwnVocabularyTerms, DeclaresEveryTermOnceInNameOrder) {
  ASSERT_EQ(terms().size(), 368u);
  EXPECT_EQ(terms().begin()->first, "AddGlobalId");
  EXPECT_EQ(terms().rbegin()->first, "XsdSimpleContent");
  EXPECT_EQ(own_vocabulary_terms(), terms());
  for (const auto& [name, declaration] : terms()) EXPECT_EQ(name, declaration.name);
}

struct Declared {
  std::string_view name;
  std::string_view type;
  bool collection;
  const Names& applies_to;
};

TEST(OwnVocabularyTerms, FixedRowsReplaceTheGeneratedOnes) {
  const Names none;
  const Declared cases[] = {
      {"Hidden", "Edm.String", true, none},
      {"PluralTitle", "Edm.String", false, on_types},
      {"SummaryFunction", "Edm.Untyped", false, on_properties},
      {"RequiredMessage", "Edm.Untyped", false, on_properties},
      {"Format", "Edm.Untyped", false, on_properties},
      {"Validators", "Edm.Untyped", true, on_properties},
      {"VisibleWhen", "Edm.Boolean", false, on_properties},
      {"Type", "Edm.String", false, on_properties},
      {"Preferences", "Vorel.Data.V1.PreferenceSpec", true, Names{"EntityContainer"}},
  };
  for (const auto& [name, type, collection, applies_to] : cases) {
    SCOPED_TRACE(name);
    const CsdlTerm& declared = term(name);
    EXPECT_EQ(declared.type, type);
    EXPECT_EQ(declared.collection, collection);
    EXPECT_EQ(declared.applies_to, applies_to);
    EXPECT_FALSE(declared.description.starts_with("The DataSource attribute"));
  }
}

TEST(OwnVocabularyTerms, GeneratedTermsFollowTheAttributesKindAndLevels) {
  const Declared cases[] = {
      {"Audit", "Edm.Untyped", false, on_types_and_properties},        // Boolean on sources, text on fields
      {"Description", "Edm.Untyped", false, on_types_and_properties},  // free-form text
      {"CanExport", "Edm.Boolean", false, on_types_and_properties},
      {"DataSourceVersion", "Edm.Double", false, on_types},
      {"Groups", "Edm.Untyped", true, on_types},
      {"PickListFields", "Edm.Untyped", true, on_properties},
      {"LogSlowSQL", "Edm.Int64", false, on_types},
      {"CanInit", "Edm.Boolean", false, on_properties},
      {"ExportTitle", "Edm.String", false, on_properties},
  };
  for (const auto& [name, type, collection, applies_to] : cases) {
    SCOPED_TRACE(name);
    const CsdlTerm& declared = term(name);
    EXPECT_EQ(declared.type, type);
    EXPECT_EQ(declared.collection, collection);
    EXPECT_EQ(declared.applies_to, applies_to);
  }
  EXPECT_EQ(term("LogSlowSQL").description, "The DataSource attribute `logSlowSQL`, carried as it is");
  EXPECT_EQ(term("CanInit").description, "The DataSource attribute `canInit`, carried as it is");
  EXPECT_EQ(std::ranges::count(terms(), std::string("Edm.Double"), [](const auto& entry) { return entry.second.type; }), 1);
}

TEST(OwnVocabularyTerms, NoTermForStructuralNamesOrRuleAttributes) {
  for (const std::string_view name : {"EditWhen", "Id", "Name", "Title", "Fields", "Length", "Prompt", "Multiple",
                                      "PrimaryKey", "InheritsFrom"}) {
    EXPECT_FALSE(terms().contains(name)) << name;
  }
  EXPECT_TRUE(terms().contains("ReadOnlyWhen"));
  EXPECT_TRUE(terms().contains("RequiredWhen"));
}

TEST(OwnVocabularyTerms, EveryCarriedAttributeHasItsTerm) {
  for (const AttributeLevel level : {AttributeLevel::source, AttributeLevel::field}) {
    for (const ListedAttribute& attribute : listed_attributes(level)) {
      if (!client_attribute_term(level, attribute.name)) continue;
      EXPECT_TRUE(terms().contains(capitalize_first(attribute.name))) << attribute.name;
    }
  }
}

TEST(OwnVocabulary, DeclaresTheTermsInNameOrder) {
  const auto document = build_own_vocabulary();
  const auto& declared = document.schema.terms;
  ASSERT_EQ(declared.size(), terms().size());
  EXPECT_TRUE(std::ranges::equal(declared, terms(), {}, {}, [](const auto& entry) { return entry.second; }));
}

}  // namespace
}  // namespace vorel::metadata
