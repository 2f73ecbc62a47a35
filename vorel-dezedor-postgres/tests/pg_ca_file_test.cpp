#include <vorel/postgres/pg_ca_file.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vorel::postgres {
namespace {

class CaFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const auto path = (std::filesystem::temp_directory_path() / ("vde-ca-" + std::to_string(::getpid()) + name)).string();
    std::ofstream(path, std::ios::binary) << content;
    written_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& path : written_) std::filesystem::remove(path);
  }
  std::vector<std::string> written_;
};

TEST_F(CaFile, AcceptsAFileWithCertificatesAmongOtherBlocks) {
  // The system bundle holds the public roots; a key block beside a certificate is skipped.
  const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
  if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "no system CA bundle";
  EXPECT_TRUE(check_ca_file(bundle));
  std::ifstream in(bundle);
  std::string first_certificate, line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "-----BEGIN CERTIFICATE-----") inside = true;
    if (inside) first_certificate += line + "\n";
    if (line == "-----END CERTIFICATE-----") break;
  }
  const auto path = write("mixed.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + first_certificate);
  EXPECT_TRUE(check_ca_file(path));
}

TEST_F(CaFile, RefusesMissingEmptyAndMalformedFilesNamingThePath) {
  // content none: the file does not exist
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "No such file or directory"},
      {std::string("just text\n"), "no PEM certificate"},
      {std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"), "no PEM certificate"},
      {std::string("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"), ""},
      {std::string("-----BEGIN CERTIFICATE-----\nAAAA\n"), "malformed PEM block"},
  };
  int n = 0;
  for (const auto& [content, ending] : cases) {
    const std::string path = content ? write(std::to_string(++n) + ".pem", *content) : std::string("/nonexistent/ca.pem");
    SCOPED_TRACE(path);
    const auto checked = check_ca_file(path);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().starts_with("TLS: ca_file " + path + ": ")) << checked.error();
    EXPECT_TRUE(checked.error().ends_with(ending)) << checked.error();
  }
}

}  // namespace
}  // namespace vorel::postgres
