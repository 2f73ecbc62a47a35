#include <vorel/catalog/upload_size_message.hpp>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

struct UploadCase {
  std::optional<std::string_view> configured;
  std::string_view file_name;
  std::uint64_t size, max;
  std::string_view expected;
};
constexpr UploadCase upload_cases[] = {
    {std::nullopt, "report.pdf", 2048, 1024,
     "Size of 'report.pdf' (2048) exceeded maximum allowed file size of 1024"},
    {"${uploadedFileName} too big: ${uploadedFileSize} > ${maxFileSize} (${uploadedFileName})", "a.txt",
     18446744073709551615ULL, 0, "a.txt too big: 18446744073709551615 > 0 (a.txt)"},
    {"Too large.", "a.txt", 5, 4, "Too large."},
    {"", "a.txt", 5, 4, ""},
    {"{uploadedFileName} $uploadedFileName ${maxfilesize}", "a", 1, 2,
     "{uploadedFileName} $uploadedFileName ${maxfilesize}"},
    // Placeholders are filled one after the other, so a name that spells a later one gets it filled.
    {"'${uploadedFileName}'", "${maxFileSize}", 1, 9, "'9'"},
    {"'${uploadedFileName}'", "${uploadedFileName}", 1, 9, "'${uploadedFileName}'"},
};

TEST(UploadSizeMessage, FillsEveryPlaceholderOfTheConfiguredOrDefaultText) {
  for (const auto& [configured, file_name, size, max, expected] : upload_cases) {
    SCOPED_TRACE(configured.value_or("(default)"));
    EXPECT_EQ(upload_size_message(configured, file_name, size, max), expected);
  }
}

}  // namespace
}  // namespace vorel::catalog
