// Fuzzes the rules file reader: no input may crash it, a refusal has a message, and text that
// reads as rules is a readable YAML document whose `rules` sequence has one item per rule read.
#include <cstdint>
#include <string_view>

#include <vorel/config/rules_file.hpp>
#include <vorel/config/yaml_document.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::config;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = read_rules_text(text);
  if (!rules) {
    fuzz_require(!rules.error().empty(), "error has a message");
    return 0;
  }
  auto document = yaml::parse_document(text);
  fuzz_require(document.has_value(), "rules are a readable document");
  std::size_t items = 0;
  const yaml::Node& root = document->node(document->root());
  for (std::size_t i = 0; i + 1 < root.items.size(); i += 2) {
    if (document->node(root.items[i]).text == "rules") {
      items = document->node(root.items[i + 1]).items.size();
    }
  }
  fuzz_require(rules->rules.size() == items, "one rule per item of the rules sequence");
  return 0;
}
