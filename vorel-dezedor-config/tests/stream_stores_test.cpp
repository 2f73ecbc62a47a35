#include <vorel/config/stream_stores.hpp>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> lookup(std::string_view name) {
  if (name == "STORE_ROOT") return std::string("/");
  return std::nullopt;
}

class StreamStoresTest : public ::testing::Test {
 protected:
  StreamStoresTest() : dir_("stream_stores_test") { dir_.write("plain.txt", "x"); }

  std::map<std::string, StreamStoreSection> stores_from(const std::string& yaml) const {
    auto config = parse_config("services: {demo: {datasources: []}}\n"
                               "databases: {pg: {kind: postgres, url_env: PG}}\n"
                               "stream_stores:\n" + yaml,
                               (dir_.path() / "c.yaml").string());
    EXPECT_TRUE(config.has_value()) << config.error();
    return config ? config->stream_stores : std::map<std::string, StreamStoreSection>{};
  }

  std::string d(const std::string& relative) const { return (dir_.path() / relative).string(); }

  platform::testing::ScratchDir dir_;
};

TEST_F(StreamStoresTest, RefusesWithTheStoreKeyPath) {
  struct Case {
    std::string stores;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  s:\n", "stream_stores.s: give exactly one of `root`, `root_env` and `root_file`"},
      {"  s: {root: media, root_env: STORE_ROOT}\n",
       "stream_stores.s: give exactly one of `root`, `root_env` and `root_file`"},
      {"  s: {root: null}\n", "stream_stores.s: give exactly one of `root`, `root_env` and `root_file`"},
      {"  s: {root_env: NOT_SET}\n", "stream_stores.s.root_env: the environment variable `NOT_SET` is not set"},
      {"  s: {root_file: gone}\n", "stream_stores.s.root_file: " + d("gone") + ": No such file or directory"},
      {"  s: {root: plain.txt/media}\n", "stream_stores.s: Not a directory"},
      {"  s: {root: media, max_concurrent_transfers: 0}\n",
       "stream_stores.s: max_concurrent_transfers must be positive and fit a semaphore"},
      {"  s: {root: media, max_concurrent_transfers: 2305843009213693952}\n",
       "stream_stores.s: max_concurrent_transfers must be positive and fit a semaphore"},
      {"  b: {root: media}\n  a: {}\n", "stream_stores.a: give exactly one of `root`, `root_env` and `root_file`"},
  };
  for (const auto& c : cases) {
    auto built = build_stream_stores(stores_from(c.stores), dir_.path(), lookup);
    ASSERT_FALSE(built.has_value()) << c.stores;
    EXPECT_EQ(built.error(), c.message) << c.stores;
  }
}

TEST_F(StreamStoresTest, CreatesMissingRootsAndBoundsTransfers) {
  dir_.write("store-root.txt", "\t" + d("from-file") + "\r\n");
  fs::create_directories(dir_.path() / "from-file");
  auto built = build_stream_stores(stores_from("  media: {root: deep/media}\n"
                                               "  big: {root: big, max_concurrent_transfers: 2305843009213693951}\n"
                                               "  env: {root_env: STORE_ROOT}\n"
                                               "  file: {root_file: store-root.txt, max_concurrent_transfers: 1}\n"),
                                   dir_.path(), lookup);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_TRUE(fs::is_directory(dir_.path() / "deep" / "media"));
  EXPECT_EQ(built->at("media").root, fs::canonical(dir_.path() / "deep" / "media"));
  EXPECT_EQ(built->at("media").permits->available(), 16u);
  EXPECT_EQ(built->at("big").permits->available(), max_transfer_permits);
  EXPECT_EQ(built->at("env").root, fs::path("/"));
  EXPECT_EQ(built->at("file").root, fs::canonical(dir_.path() / "from-file"));

  TransferPermits& one = *built->at("file").permits;
  EXPECT_TRUE(one.try_acquire());
  EXPECT_FALSE(one.try_acquire());
  one.release();
  EXPECT_TRUE(one.try_acquire());
}

TEST_F(StreamStoresTest, StoresBeforeAFailingOneKeepTheirDirectories) {
  auto built = build_stream_stores(stores_from("  a: {root: kept}\n  b: {root: x, max_concurrent_transfers: 0}\n"),
                                   dir_.path(), lookup);
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "kept"));
}

}  // namespace
}  // namespace vorel::config
