#include <vorel/config/bounded_file.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vorel/platform/testing/scratch_dir.hpp>

namespace vorel::config {
namespace {

using Kind = FileReadError::Kind;

std::string outcome(const std::expected<std::string, FileReadError>& read) {
  return read ? "read " + std::to_string(read->size()) + " bytes" : read.error().text();
}

TEST(ReadBoundedFile, ReadsRegularFilesUpToTheCapAndRefusesTheRest) {
  const platform::testing::ScratchDir dir("bounded_file_test");
  dir.write("small", "abc");
  dir.write("exact", std::string(8, 'x'));
  dir.write("over", std::string(9, 'x'));
  dir.write("empty", "");
  std::filesystem::create_directories(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileKinds kinds;
    std::string expected;
  };
  const Case cases[] = {
      {(dir.path() / "small").string(), FileKinds::regular_only, "read 3 bytes"},
      {(dir.path() / "exact").string(), FileKinds::regular_only, "read 8 bytes"},
      {(dir.path() / "empty").string(), FileKinds::regular_only, "read 0 bytes"},
      {(dir.path() / "over").string(), FileKinds::regular_only, "longer than 8 bytes"},
      {(dir.path() / "over").string(), FileKinds::any, "longer than 8 bytes"},
      {(dir.path() / "missing").string(), FileKinds::regular_only, "No such file or directory (os error 2)"},
      {(dir.path() / "folder").string(), FileKinds::regular_only, "Is a directory (os error 21)"},
      {(dir.path() / "folder").string(), FileKinds::any, "Is a directory (os error 21)"},
      // A FIFO is refused at once: opening it must not wait for a writer.
      {(dir.path() / "fifo").string(), FileKinds::regular_only, "not a regular file"},
      {"/dev/zero", FileKinds::regular_only, "not a regular file"},
      // A device that may be read is still read only up to the cap.
      {"/dev/zero", FileKinds::any, "longer than 8 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(read_bounded_file(c.path, 8, c.kinds)), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST(ReadBoundedFile, KeepsTheBytesAsTheyAre) {
  const platform::testing::ScratchDir dir("bounded_file_bytes");
  const std::string bytes("a\0b\r\n\xff", 6);
  dir.write("f", bytes);
  auto read = read_bounded_file(dir.path() / "f", 6);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, bytes);
}

}  // namespace
}  // namespace vorel::config
