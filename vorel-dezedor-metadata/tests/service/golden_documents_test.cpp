// The example shop's documents against the golden copies in tests/service/golden, compared after
// normalising white space (indentation of the XML lines, the layout of the JSON). Run with
// VOREL_UPDATE_GOLDEN=1 to write the current documents as the new golden copies, then review
// the difference before committing it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <vorel/metadata/metadata_service.hpp>
#include <vorel/platform/json.hpp>

#include "service/example_service.hpp"

namespace vorel::metadata {
namespace {

std::string golden_path(std::string_view name) { return std::string(VOREL_METADATA_GOLDEN_DIR) + "/" + std::string(name); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool updating() {
  const char* flag = std::getenv("VOREL_UPDATE_GOLDEN");
  return flag != nullptr && std::string_view(flag) == "1";
}

// Each line without its indentation and trailing blanks.
std::string normalise_xml(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) {
      out += line;
      out += '\n';
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The text without white space outside strings.
std::string normalise_json(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

void compare_with_golden(std::string_view name, const std::string& actual, bool json) {
  const std::string path = golden_path(name);
  if (updating()) {
    std::string written = actual;
    if (json) {
      auto parsed = platform::parse_json(actual);
      ASSERT_TRUE(parsed.has_value());
      written = platform::to_pretty_json_text(*parsed) + "\n";
    }
    std::ofstream(path, std::ios::binary) << written;
  }
  const std::string golden = read_file(path);
  ASSERT_FALSE(golden.empty()) << "no golden copy at " << path;
  if (json) {
    EXPECT_EQ(normalise_json(actual), normalise_json(golden)) << name;
  } else {
    EXPECT_EQ(normalise_xml(actual), normalise_xml(golden)) << name;
  }
}

TEST(GoldenDocuments, TheExampleShopMatchesItsGoldenCsdl) {
  const auto service = build_metadata_service(testing::example_shop_model(), testing::example_shop_inputs());
  ASSERT_TRUE(service.has_value()) << service.error().message;
  compare_with_golden("shop.csdl.xml", service->csdl_xml, false);
  compare_with_golden("shop.csdl.json", service->csdl_json, true);
  compare_with_golden("shop.service.json", service->service_document, true);
  compare_with_golden("shop.openapi.json", service->openapi, true);
  // The two forms carry the same version text the OData 4.0 downgrade rewrites.
  EXPECT_TRUE(service->csdl_json.starts_with(R"({"$Version":"4.01",)"));
  EXPECT_NE(service->csdl_xml.find("\n<edmx:Edmx Version=\"4.01\" "), std::string::npos);
}

}  // namespace
}  // namespace vorel::metadata
