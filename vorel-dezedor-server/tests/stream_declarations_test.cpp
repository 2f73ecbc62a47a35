#include "service_build/stream_declarations.hpp"

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>

namespace vorel::server::service_build {
namespace {

std::vector<definitions::DataSourceDefinition> photos(std::string_view fields) {
  auto parsed = definitions::read_yaml_definition(std::string("id: Photos\nfields:\n") + std::string(fields));
  EXPECT_TRUE(parsed.has_value());
  std::vector<definitions::DataSourceDefinition> definitions;
  if (parsed) definitions.push_back(std::move(*parsed));
  return definitions;
}

std::map<std::string, config::StreamSection> one_stream(std::string key, std::string store = "files") {
  std::map<std::string, config::StreamSection> streams;
  streams[std::move(key)].store = std::move(store);
  return streams;
}

const std::map<std::string, config::StreamStoreSection> files_store = {{"files", {}}};

TEST(StreamDeclarations, RefusesBadKeysAndUnknownStores) {
  struct Bad {
    std::string key;
    std::string store;
    bool with_stores;
    std::string expected;
  };
  const Bad bad[] = {
      {"Photos", "files", true, "services.media: streams.Photos: the key is `<EntitySet>.<Property>`"},
      {"Photos.image.large", "files", true,
       "services.media: streams.Photos.image.large: the key is `<EntitySet>.<Property>`"},
      {".image", "files", true, "services.media: streams..image: the key is `<EntitySet>.<Property>`"},
      {"Photos.", "files", true, "services.media: streams.Photos.: the key is `<EntitySet>.<Property>`"},
      {"Photos.image", "archive", true,
       "services.media: streams.Photos.image: `archive` is not a configured stream store"},
      {"Photos.image", "files", false, "services.media: streams.Photos.image: `files` is not a configured stream store"},
  };
  for (const Bad& entry : bad) {
    SCOPED_TRACE(entry.key);
    const std::map<std::string, config::StreamStoreSection> no_stores;
    auto result = build_stream_declarations("media", one_stream(entry.key, entry.store),
                                            entry.with_stores ? files_store : no_stores, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), entry.expected);
  }
}

TEST(StreamDeclarations, DeclaresInKeyOrderWithDefaults) {
  auto streams = one_stream("Photos.image");
  streams["Photos.image"].content_types = {"image/png", "image/jpeg"};
  streams["Albums.cover"].store = "files";
  streams["Albums.cover"].max_bytes = 1024;
  auto result = build_stream_declarations("media", streams, files_store, {});
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->size(), 2U);
  EXPECT_EQ((*result)[0].set, "Albums");
  EXPECT_EQ((*result)[0].property, "cover");
  EXPECT_EQ((*result)[0].max_bytes, 1024U);
  EXPECT_EQ((*result)[1].max_bytes, 268435456U);
  EXPECT_EQ((*result)[1].content_types, (std::vector<std::string>{"image/png", "image/jpeg"}));
  EXPECT_FALSE((*result)[1].stream_field.has_value());  // no definition of Photos
}

TEST(StreamDeclarations, StreamFieldComesFromTheFirstFieldOfThatName) {
  struct Case {
    std::string_view fields;
    bool is_stream;
  };
  constexpr Case cases[] = {
      {"  - {name: image, type: binary}\n", true},
      {"  - {name: image, type: imageFile}\n", true},
      {"  - {name: image, type: text}\n  - {name: image, type: binary}\n", false},
      {"  - {name: image, type: text, edmType: Stream}\n", false},
      {"  - {name: image, type: binary, edmType: Edm.Binary}\n", false},
      {"  - {name: image, type: binary, edmType: Edm.Stream}\n", true},
      {"  - plain\n  - {name: image, type: blob}\n", true},
      {"  - {name: other, type: binary}\n", false},
  };
  for (const auto& [fields, is_stream] : cases) {
    SCOPED_TRACE(fields);
    auto result = build_stream_declarations("media", one_stream("Photos.image"), files_store, photos(fields));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)[0].stream_field, is_stream ? std::optional<std::string>("image") : std::nullopt);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
