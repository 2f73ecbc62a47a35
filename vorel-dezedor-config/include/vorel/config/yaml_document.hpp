#pragma once
// A YAML document held as a tree of nodes that keeps what the typed readers need and
// yaml-cpp's own node API loses: whether a scalar was quoted, its tag, a null word as
// written, repeated keys, and the position of every node.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::config::yaml {

using NodeId = std::uint32_t;

enum class NodeKind : std::uint8_t {
  empty,     // nothing written where a value belongs
  scalar,    // null words (`~`, `null`, ...) are plain scalars here
  sequence,
  mapping,
};

/// Zero-based line and column of a node in the text.
struct Mark {
  int line = 0;
  int column = 0;
};

struct Node {
  NodeKind kind = NodeKind::empty;
  bool plain = true;     // a scalar written without quotes or block indicators
  std::string tag;       // empty when untagged; local tags keep their `!`
  std::string text;      // scalar text
  Mark mark;
  std::vector<NodeId> items;  // sequence items; mapping keys and values alternating
  std::uint64_t expanded_size = 1;  // nodes after every alias is expanded (saturating)
  std::uint64_t expanded_bytes = 0;  // scalar text after every alias is expanded
};

/// The most nodes a document may expand to, aliases included: a few lines of anchors and
/// aliases must not turn into gigabytes of values.
inline constexpr std::uint64_t max_expanded_nodes = 1'000'000;
/// The most scalar text that aliases may add to a document: a long text repeated through a few
/// levels of aliases stays within the node count yet would be copied gigabytes over.
inline constexpr std::uint64_t max_alias_text_bytes = 16U << 20;

class Document {
 public:
  [[nodiscard]] const Node& node(NodeId id) const { return nodes_[id]; }
  [[nodiscard]] NodeId root() const { return root_; }
  /// True when the text held no document at all (empty or comments only).
  [[nodiscard]] bool absent() const { return absent_; }

 private:
  friend class DocumentBuilder;
  std::vector<Node> nodes_{Node{}};  // node 0 is the empty root of a text without a document
  NodeId root_ = 0;
  bool absent_ = true;
};

/// Parses `text` as at most one YAML document. The error is one message ending with the
/// position ("... at line L column C"); text that is not UTF-8 or holds control characters is refused.
[[nodiscard]] std::expected<Document, std::string> parse_document(std::string_view text);

/// Returns " at line L column C" (one-based), or nothing for the first column of the first line.
[[nodiscard]] std::string position_suffix(Mark mark);

}  // namespace vorel::config::yaml
