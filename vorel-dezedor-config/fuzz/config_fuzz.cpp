// Fuzzes the YAML layer under the configuration with its alias caps, then the configuration
// reader on the same text. A document that reads is a tree (aliases share nodes, never a cycle)
// whose node and byte counts, aliases expanded, are what the caps were checked against and stay
// within them; the configuration reader fails only with its path in front.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vorel/config/config.hpp>
#include <vorel/config/yaml_document.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

namespace {

using namespace vorel::config::yaml;
using vorel::platform::testing::fuzz_require;

struct Expanded {
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
};

// Walks every node once (aliases are shared nodes) and recounts the expanded sizes.
class TreeCheck {
 public:
  explicit TreeCheck(const Document& document) : document_(document) {}

  Expanded visit(NodeId id, std::size_t depth) {
    fuzz_require(depth < 10000, "the node graph has no cycle");
    if (auto known = done_.find(id); known != done_.end()) return known->second;
    const Node& node = document_.node(id);
    fuzz_require(node.mark.line >= 0 && node.mark.column >= 0, "marks are positions");
    if (node.kind == NodeKind::mapping) fuzz_require(node.items.size() % 2 == 0, "mapping keys have values");
    if (node.kind == NodeKind::scalar || node.kind == NodeKind::empty) {
      fuzz_require(node.items.empty(), "only collections have items");
    }
    Expanded sum{1, node.text.size()};
    for (const NodeId item : node.items) {
      const Expanded child = visit(item, depth + 1);
      sum.nodes += child.nodes;
      sum.bytes += child.bytes;
    }
    fuzz_require(node.expanded_size == sum.nodes, "expanded node count is recounted");
    fuzz_require(node.expanded_bytes == sum.bytes, "expanded byte count is recounted");
    done_.emplace(id, sum);
    return sum;
  }

 private:
  const Document& document_;
  std::unordered_map<NodeId, Expanded> done_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = parse_document(text);
  if (document) {
    if (!document->absent()) {
      const Expanded root = TreeCheck(*document).visit(document->root(), 0);
      fuzz_require(root.nodes <= max_expanded_nodes, "expanded nodes within the cap");
      fuzz_require(root.bytes <= size + max_alias_text_bytes, "expanded text within the cap");
    }
  } else {
    fuzz_require(!document.error().empty(), "error has a message");
  }
  auto config = vorel::config::parse_config(text, "/nonexistent/fuzz.yaml");
  if (!config) {
    fuzz_require(config.error().starts_with("/nonexistent/fuzz.yaml: "), "error starts with the path");
  } else {
    fuzz_require(document.has_value(), "a configuration is a readable document");
  }
  return 0;
}
