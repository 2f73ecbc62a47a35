#include <vorel/catalog/set_operations.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::catalog {
namespace {

EntitySet set_with(std::string_view name, bool keyed) {
  EntitySet set = EntitySet::make(SharedText(name), SharedText("main"));
  set.properties.push_back({.name = SharedText("id"), .type = EdmType::of(EdmKind::int64), .nullable = false});
  if (keyed) set.keys.push_back(SharedText("id"));
  return set;
}

OperationBinding binding(std::string_view name, std::uint8_t kind) { return {.name = SharedText(name), .kind = kind}; }

std::vector<std::string> names(const std::vector<SetOperation>& operations) {
  std::vector<std::string> result;
  for (const SetOperation& operation : operations) result.push_back(operation.name);
  return result;
}

TEST(SetOperations, KeylessSetsPublishOnlyFetchBindings) {
  EntitySet set = set_with("Log", false);
  set.bindings = {binding("recent", binding_kind::fetch), binding("append", binding_kind::add)};
  const auto operations = set_operations({set}, set);
  ASSERT_EQ(names(operations), (std::vector<std::string>{"recent"}));
  EXPECT_TRUE(operations[0].function);
  EXPECT_TRUE(operations[0].composable);
  EXPECT_EQ(operations[0].result->kind, OperationValueType::Kind::entities);
}

TEST(SetOperations, ListsBuiltInsChangeKeyFilesThenBindings) {
  EntitySet set = set_with("Docs", true);
  set.files = FileStoreSettings{};
  set.bindings = {binding("publish", binding_kind::custom_action)};
  const auto operations = set_operations({set}, set);
  EXPECT_EQ(names(operations),
            (std::vector<std::string>{"Validate", "Validate", "DeletePreview", "changeKey", "saveFile", "renameFile",
                                      "removeFile", "removeFileVersion", "listFileVersions", "getFileVersion",
                                      "hasFileVersion", "publish"}));
  EXPECT_FALSE(operations[0].entity_bound);
  EXPECT_TRUE(operations[1].entity_bound);
  EXPECT_TRUE(operations[2].own_namespace);
  EXPECT_FALSE(operations[3].own_namespace);
  ASSERT_EQ(operations[5].parameters.size(), 2u);  // File and NewName only
  EXPECT_EQ(operations[5].parameters[1].name, "NewName");

  set.files->version_field = SharedText("version");
  set.files->type_field = SharedText("type");
  const auto with_versions = set_operations({set}, set);
  EXPECT_EQ(with_versions[5].parameters.size(), 3u);
  EXPECT_EQ(with_versions[8].name, "listFiles");
  EXPECT_TRUE(with_versions[8].parameters.empty());
  EXPECT_TRUE(with_versions[8].composable);
}

TEST(SetOperations, OffersChangeKeyOnlyForChangeableKeys) {
  EntitySet computed = set_with("A", true);
  computed.computed_properties.push_back(SharedText("id"));
  EntitySet immutable = set_with("B", true);
  immutable.immutable_properties.push_back(SharedText("id"));
  EntitySet read_only = set_with("C", true);
  read_only.read_only_reason = "no";
  for (const EntitySet& set : {computed, immutable, read_only}) {
    EXPECT_EQ(names(set_operations({set}, set)), (std::vector<std::string>{"Validate", "Validate", "DeletePreview"}));
  }
}

TEST(BindingOperations, RenamesClashesAcrossTheService) {
  EntitySet alpha = set_with("Alpha", true), beta = set_with("Beta", true), gamma = set_with("Gamma", true);
  alpha.bindings = {binding("Export", binding_kind::custom_action), binding("Validate", binding_kind::custom_action),
                    binding("listFiles", binding_kind::fetch)};
  beta.bindings = {binding("Export", binding_kind::custom_action), binding("Validate", binding_kind::custom_function),
                   binding("listFiles", binding_kind::add), binding("9lives", binding_kind::custom_action),
                   binding("two-words", binding_kind::custom_action)};
  gamma.bindings = {binding("Export", binding_kind::custom_action)};
  const std::vector sets{gamma, beta, alpha};
  EXPECT_EQ(names(binding_operations(sets, alpha)), (std::vector<std::string>{"Export", "Validate", "listFiles"}));
  EXPECT_EQ(names(binding_operations(sets, beta)),
            (std::vector<std::string>{"Export_custom", "Validate_custom", "listFiles_add"}));
  EXPECT_EQ(names(binding_operations(sets, gamma)), (std::vector<std::string>{"Export_custom_"}));
}

// The names worked out once for the service are the names each set gets when asked alone.
TEST(SetOperations, BindingNamesWorkedOutOnceGiveEverySetTheSameOperations) {
  EntitySet alpha = set_with("Alpha", true), beta = set_with("Beta", true), log = set_with("Log", false);
  alpha.bindings = {binding("Export", binding_kind::custom_action), binding("listFiles", binding_kind::fetch)};
  beta.bindings = {binding("Export", binding_kind::custom_action), binding("Validate", binding_kind::custom_function)};
  log.bindings = {binding("Export", binding_kind::fetch)};
  const EntitySet plain = set_with("Plain", true);
  const std::vector sets{log, beta, alpha, plain};
  const BindingNames once = name_bindings(sets);
  for (const EntitySet& set : sets) {
    SCOPED_TRACE(set.name.view());
    EXPECT_EQ(names(set_operations(once, set)), names(set_operations(sets, set)));
  }
  EXPECT_EQ(names(set_operations(once, beta)),
            (std::vector<std::string>{"Validate", "Validate", "DeletePreview", "changeKey", "Export_custom",
                                      "Validate_custom"}));
}

TEST(BindingSignature, PublishesTypedDeclarations) {
  OperationBinding typed = binding("approve", binding_kind::custom_action);
  typed.declaration = OperationDeclaration{.entity_bound = true, .function = false};
  typed.declaration->parameters.push_back(
      {.name = SharedText("count"), .type = EdmType::of(EdmKind::int32), .default_value = ir::Value::int64(1)});
  typed.declaration->parameters.push_back({.name = SharedText("note"), .type = EdmType::of(EdmKind::string), .optional = true});
  typed.declaration->returns = ReturnDeclaration{.kind = ReturnDeclaration::Kind::primitive, .primitive = EdmType::of(EdmKind::boolean)};
  const BindingSignature signature = binding_signature(typed);
  ASSERT_EQ(signature.parameters.size(), 2u);
  EXPECT_EQ(signature.parameters[0].type.name, "Edm.Int32");
  EXPECT_TRUE(signature.parameters[0].optional);
  EXPECT_FALSE(signature.parameters[0].nullable);
  EXPECT_TRUE(signature.parameters[1].nullable);
  EXPECT_TRUE(signature.entity_bound);
  EXPECT_EQ(signature.result->name, "Edm.Boolean");
}

TEST(OwnVocabularyOperations, AreValidateTwiceAndDeletePreview) {
  EXPECT_EQ(names(own_vocabulary_operations()), (std::vector<std::string>{"Validate", "Validate", "DeletePreview"}));
}

}  // namespace
}  // namespace vorel::catalog
