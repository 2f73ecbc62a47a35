// Fuzzes the reading of a URL's resource path against a small catalog: splitting into segments,
// resolving them, and the key predicates inside them. Segments are pieces of the path in order;
// every key a path or a bare predicate yields, parameter aliases bound, turns into a $filter
// that the option parser reads as one comparison per key property, joined by `and`.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <vorel/odata/key_predicate.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "test_catalog.hpp"

namespace {

using namespace vorel::odata;
using vorel::platform::testing::fuzz_require;

const std::unordered_map<std::string, std::string> aliases{{"p", "5"}, {"q", "'x%27y'"}, {"r", "@p"}};

void check_key(KeyFilter key) {
  if (!bind_key_aliases(key, aliases)) return;
  const std::string filter = key.filter_text();
  auto parsed = vorel::odata_query::parse_filter(filter);
  fuzz_require(parsed.has_value(), "a key's filter text parses", filter);
}

void check_path(const ResolvedPath& path) {
  std::visit(
      [](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, EntityPath>) {
          check_key(node.key);
        } else if constexpr (std::is_same_v<Node, OperationPath>) {
          if (node.key) check_key(*node.key);
        } else if constexpr (std::is_same_v<Node, NavigationPath>) {
          if (const auto* key = std::get_if<KeyFilter>(&node.origin)) check_key(*key);
          for (const auto& step : node.steps) {
            if (step.key) check_key(*step.key);
          }
        } else if constexpr (std::is_same_v<Node, PropertyPath> || std::is_same_v<Node, RefPath>) {
          if (node.path) check_path(*node.path);
        }
      },
      path.node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& catalog = testing::test_catalog();

  auto segments = split_path_segments(text);
  if (segments) {
    const char* previous_end = text.data();
    for (const std::string_view segment : *segments) {
      fuzz_require(!segment.empty(), "no empty segment");
      fuzz_require(segment.data() >= previous_end && segment.data() + segment.size() <= text.data() + size,
                   "segments are pieces of the path in order");
      previous_end = segment.data() + segment.size();
    }
    if (!segments->empty()) {
      auto resolved = parse_resource_path(*segments, catalog);
      if (resolved) {
        check_path(*resolved);
      } else {
        fuzz_require(!resolved.error().message.empty(), "error has a message");
      }
    }
  }

  for (const std::string_view set : {"Orders", "Lines", "Products", "Codes", "Days"}) {
    auto key = parse_key_predicate(testing::test_set(set), text);
    if (key) {
      fuzz_require(!key->pairs.empty(), "a key has a value");
      check_key(std::move(*key));
    }
  }
  return 0;
}
