#include <vorel/config/yaml_document.hpp>

#include <algorithm>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <vorel/platform/utf8_text.hpp>

namespace vorel::config::yaml {

namespace {

// yaml-cpp writes the escapes \N and \_ of double-quoted scalars as the single bytes 0x85 and 0xA0
// rather than as the UTF-8 of U+0085 and U+00A0. The text it reads is UTF-8 and its other escapes
// come out encoded, so a byte of a scalar that begins no UTF-8 sequence is one of those two: it is
// written as the UTF-8 of the code point of the same number.
std::string encode_stray_bytes(const std::string& value) {
  if (platform::is_valid_utf8(value)) return value;
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t start = pos;
    if (platform::decode_utf8(value, pos)) {
      out.append(value, start, pos - start);
      continue;
    }
    const auto byte = static_cast<unsigned char>(value[start]);
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
  return out;
}

}  // namespace

// Builds the node tree from yaml-cpp's parse events. Failures are thrown as `BuildFailure`
// and caught in `parse_document`; nothing leaves this file as an exception.
class DocumentBuilder final : public YAML::EventHandler {
 public:
  struct BuildFailure {
    std::string message;
  };

  explicit DocumentBuilder(std::string_view text) : text_(text) {}

  Document take() { return std::move(document_); }
  int documents_seen() const { return documents_seen_; }

  void OnDocumentStart(const YAML::Mark&) override {
    ++documents_seen_;
    if (documents_seen_ > 1) {
      throw BuildFailure{"deserializing from YAML containing more than one document is not supported"};
    }
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // yaml-cpp reports a plain null word and an empty value alike; the text tells them apart.
    Node node;
    node.mark = to_mark(mark);
    if (auto word = null_word_at(mark.pos); !word.empty()) {
      node.kind = NodeKind::scalar;
      node.text = std::string(word);
    }
    add(std::move(node), anchor);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto found = anchors_.find(anchor);
    if (found == anchors_.end() || std::find(open_.begin(), open_.end(), found->second) != open_.end()) {
      throw BuildFailure{fmt::format("an alias refers to a node that contains it{}", position_suffix(to_mark(mark)))};
    }
    const Mark at = to_mark(mark);
    aliases_seen_ = true;
    alias_text_bytes_ += document_.nodes_[found->second].expanded_bytes;
    if (alias_text_bytes_ > max_alias_text_bytes) {
      throw BuildFailure{fmt::format(
          "the document's aliases add more than {} bytes of text once expanded; a document may add at most that "
          "many through aliases{}",
          max_alias_text_bytes, position_suffix(at))};
    }
    attach(found->second, at);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node node;
    node.kind = NodeKind::scalar;
    node.mark = to_mark(mark);
    node.plain = tag == "?";
    node.tag = (tag == "?" || tag == "!") ? std::string() : tag;
    node.text = encode_stray_bytes(value);
    add(std::move(node), anchor);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open_collection(NodeKind::sequence, mark, tag, anchor);
  }
  void OnSequenceEnd() override { close_collection(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open_collection(NodeKind::mapping, mark, tag, anchor);
  }
  void OnMapEnd() override { close_collection(); }

 private:
  static Mark to_mark(const YAML::Mark& mark) { return {mark.line, mark.column}; }

  // The null word written at `pos`, unless it is a mapping key (then the value was empty).
  std::string_view null_word_at(int pos) const {
    if (pos < 0 || static_cast<std::size_t>(pos) >= text_.size()) return {};
    const std::string_view rest = text_.substr(static_cast<std::size_t>(pos));
    for (std::string_view word : {"~", "null", "Null", "NULL"}) {
      if (!rest.starts_with(word)) continue;
      std::size_t after = word.size();
      auto delimiter = [&](std::size_t at) {
        return at >= rest.size() || std::string_view(" \t\r\n,]}#").find(rest[at]) != std::string_view::npos;
      };
      if (!delimiter(after)) continue;
      std::size_t probe = after;
      while (probe < rest.size() && (rest[probe] == ' ' || rest[probe] == '\t')) ++probe;
      if (probe < rest.size() && rest[probe] == ':' &&
          (probe + 1 >= rest.size() || std::string_view(" \t\r\n").find(rest[probe + 1]) != std::string_view::npos)) {
        return {};
      }
      return word;
    }
    return {};
  }

  NodeId push(Node node, YAML::anchor_t anchor) {
    node.expanded_bytes = node.text.size();
    const auto id = static_cast<NodeId>(document_.nodes_.size());
    document_.nodes_.push_back(std::move(node));
    if (anchor != YAML::NullAnchor) anchors_[anchor] = id;
    return id;
  }

  void add(Node node, YAML::anchor_t anchor) {
    const Mark mark = node.mark;
    attach(push(std::move(node), anchor), mark);
  }

  void attach(NodeId id, Mark mark) {
    document_.absent_ = false;
    Node& node = document_.nodes_[id];
    if (open_.empty()) {
      if (node.kind == NodeKind::empty) node.mark = {};  // an empty document begins where the text does
      document_.root_ = id;
      return;
    }
    Node& parent = document_.nodes_[open_.back()];
    // yaml-cpp places an empty value at the next token; its key is the better place to point at.
    if (node.kind == NodeKind::empty && parent.kind == NodeKind::mapping && parent.items.size() % 2 == 1) {
      node.mark = document_.nodes_[parent.items.back()].mark;
    }
    parent.items.push_back(id);
    parent.expanded_size = std::min(max_expanded_nodes + 1, parent.expanded_size + document_.nodes_[id].expanded_size);
    // Bounded by the text itself plus what aliases add, which OnAlias caps.
    parent.expanded_bytes += document_.nodes_[id].expanded_bytes;
    if (parent.expanded_size > max_expanded_nodes) {
      // Say what is counted: a long document without a single alias reaches the cap too.
      if (aliases_seen_) {
        throw BuildFailure{fmt::format(
            "the document holds more than {} nodes once its aliases are expanded (every mapping, sequence and scalar "
            "counts, and an alias counts the nodes it repeats); a document may hold at most that many{}",
            max_expanded_nodes, position_suffix(mark))};
      }
      throw BuildFailure{fmt::format(
          "the document holds more than {} nodes (every mapping, sequence and scalar counts); a document may hold at "
          "most that many{}",
          max_expanded_nodes, position_suffix(mark))};
    }
  }

  void open_collection(NodeKind kind, const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor) {
    Node node;
    node.kind = kind;
    node.mark = to_mark(mark);
    node.tag = (tag == "?" || tag == "!") ? std::string() : tag;
    open_.push_back(push(std::move(node), anchor));
  }

  void close_collection() {
    const NodeId id = open_.back();
    open_.pop_back();
    attach(id, document_.nodes_[id].mark);
  }

  std::string_view text_;
  Document document_;
  std::vector<NodeId> open_;
  std::map<YAML::anchor_t, NodeId> anchors_;
  std::uint64_t alias_text_bytes_ = 0;
  bool aliases_seen_ = false;
  int documents_seen_ = 0;
};

std::string position_suffix(Mark mark) {
  if (mark.line <= 0 && mark.column <= 0) return {};
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

namespace {

// YAML text is UTF-8 of printable characters (tab and line breaks included). yaml-cpp checks
// neither: it passes malformed bytes into scalars, lets control characters through, and reads a
// text that opens with NUL bytes as UTF-16 or UTF-32, decoding it into scalars that are not UTF-8.
// Returns the refusal, or an empty text.
std::string refuse_unreadable_text(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return "stream did not contain valid UTF-8";
  Mark mark;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t code = platform::decode_utf8(text, pos).value_or(0);
    const bool printable = code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0x7E) ||
                           code == 0x85 || (code >= 0xA0 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                           code >= 0x10000;
    if (!printable) return fmt::format("control characters are not allowed{}", position_suffix(mark));
    if (code == '\n') {
      ++mark.line;
      mark.column = 0;
    } else {
      ++mark.column;
    }
  }
  return {};
}

}  // namespace

std::expected<Document, std::string> parse_document(std::string_view text) {
  if (auto refused = refuse_unreadable_text(text); !refused.empty()) return std::unexpected(std::move(refused));
  std::istringstream input{std::string(text)};
  DocumentBuilder builder(text);
  try {
    YAML::Parser parser(input);
    while (parser.HandleNextDocument(builder)) {
    }
  } catch (const DocumentBuilder::BuildFailure& failure) {
    return std::unexpected(failure.message);
  } catch (const YAML::DeepRecursion& error) {
    return std::unexpected(fmt::format("recursion limit exceeded{}", position_suffix({error.mark.line, error.mark.column})));
  } catch (const YAML::Exception& error) {
    return std::unexpected(fmt::format("{}{}", error.msg, position_suffix({error.mark.line, error.mark.column})));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return builder.take();
}

}  // namespace vorel::config::yaml
