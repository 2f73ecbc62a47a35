#include "xml/xml_tree.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <expat.h>

#include <fmt/format.h>

#include <vorel/definitions/parse.hpp>

namespace vorel::definitions {
namespace {

constexpr char name_separator = '\x01';  // cannot occur in an XML name

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct QualifiedName {
  std::string ns;
  std::string local;
  std::string prefix;
};

// Splits expat's "uri\1local\1prefix" triplet (or a bare local name).
QualifiedName split_name(const XML_Char* raw) {
  const std::string_view name(raw);
  const std::size_t first = name.find(name_separator);
  if (first == std::string_view::npos) return {{}, std::string(name), {}};
  const std::size_t second = name.find(name_separator, first + 1);
  QualifiedName result;
  result.ns = std::string(name.substr(0, first));
  if (second == std::string_view::npos) {
    result.local = std::string(name.substr(first + 1));
  } else {
    result.local = std::string(name.substr(first + 1, second - first - 1));
    result.prefix = std::string(name.substr(second + 1));
  }
  return result;
}

std::string display_name(const XmlElement& element) {
  return element.prefix.empty() ? element.local : fmt::format("{}:{}", element.prefix, element.local);
}

bool is_name_char(char c) {
  return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '=' && c != ';' && c != '<';
}

std::string_view name_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return text.substr(at, end - at);
}

// The attribute names written in the start tag that begins at `at`, in order.
std::vector<std::string_view> tag_attribute_names(std::string_view text, std::size_t at) {
  std::vector<std::string_view> names;
  std::size_t i = at + 1;
  i += name_at(text, i).size();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '>' || c == '/') break;
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
    } else if (is_name_char(c)) {
      const std::string_view name = name_at(text, i);
      names.push_back(name);
      i += name.size();
    } else {
      ++i;
    }
  }
  return names;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  std::expected<XmlElement, DsxmlError> run() {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS("UTF-8", name_separator));
    if (!parser) return std::unexpected(xml_error("out of memory"));
    parser_ = parser.get();
    XML_SetReturnNSTriplet(parser_, 1);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &TreeBuilder::on_start, &TreeBuilder::on_end);
    XML_SetCharacterDataHandler(parser_, &TreeBuilder::on_text);
    XML_SetCommentHandler(parser_, &TreeBuilder::on_comment);
    XML_SetProcessingInstructionHandler(parser_, &TreeBuilder::on_instruction);
    XML_SetSkippedEntityHandler(parser_, &TreeBuilder::on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser_, &TreeBuilder::on_external_entity);
    XML_SetNamespaceDeclHandler(parser_, &TreeBuilder::on_namespace_start, &TreeBuilder::on_namespace_end);
    // Expat's own guard against entity amplification stays on, and starts early.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, max_entity_expansion_bytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 100.0F);

    text_budget_ = text_.size() + max_entity_expansion_bytes;
    std::size_t offset = 0;
    // Feed in chunks so that a length beyond int never reaches expat.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    do {
      const std::size_t length = std::min(chunk, text_.size() - offset);
      const bool last = offset + length == text_.size();
      if (XML_Parse(parser_, text_.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK) {
        if (failure_) return std::unexpected(std::move(*failure_));
        return std::unexpected(describe(XML_GetErrorCode(parser_)));
      }
      offset += length;
    } while (offset < text_.size());
    if (text_.empty() && XML_Parse(parser_, "", 0, XML_TRUE) != XML_STATUS_OK) {
      return std::unexpected(describe(XML_GetErrorCode(parser_)));
    }
    if (!root_) return std::unexpected(xml_error("the document does not have a root node"));
    return std::move(*root_);
  }

 private:
  static TreeBuilder& self(void* data) { return *static_cast<TreeBuilder*>(data); }

  static DsxmlError xml_error(std::string message) { return {DsxmlError::Kind::xml, std::move(message)}; }

  std::string position() const {
    return fmt::format("{}:{}", XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1);
  }

  void fail(DsxmlError error) {
    if (!failure_) failure_ = std::move(error);
    XML_StopParser(parser_, XML_FALSE);
  }

  bool count_node() {
    if (++nodes_ > max_document_nodes) {
      fail(xml_error("nodes limit reached"));
      return false;
    }
    return true;
  }

  bool spend_text(std::size_t length, std::string_view source = "entity references expand") {
    if (length > text_budget_) {
      fail(xml_error(fmt::format("{} to more than {} bytes of text at {}", source, max_entity_expansion_bytes,
                                 position())));
      return false;
    }
    text_budget_ -= length;
    return true;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    TreeBuilder& builder = self(data);
    builder.in_text_ = false;
    // Entity replacement text can nest elements that the byte scan never saw.
    if (builder.open_.size() >= max_nesting_depth) {
      builder.fail({DsxmlError::Kind::too_deep, {}, max_nesting_depth});
      return;
    }
    if (!builder.count_node()) return;
    builder.saw_element_ = true;
    XmlElement element;
    QualifiedName qualified = split_name(name);
    element.local = std::move(qualified.local);
    element.prefix = std::move(qualified.prefix);
    element.ns = std::move(qualified.ns);
    // Attributes past the specified ones are defaults from the DTD: text the start tag never
    // shows, so their names count against the budget too, or a short DTD could hang thousands
    // of attributes on every element.
    const XML_Char** const specified_end = attributes + XML_GetSpecifiedAttributeCount(builder.parser_);
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      QualifiedName attribute = split_name(pair[0]);
      const std::string_view value(pair[1]);
      if (pair < specified_end) {
        if (!builder.spend_text(value.size())) return;
      } else if (!builder.spend_text(std::string_view(pair[0]).size() + value.size(), "attribute defaults expand")) {
        return;
      }
      element.attributes.push_back(
          {std::move(attribute.local), std::move(attribute.prefix), std::move(attribute.ns), std::string(value)});
    }
    builder.open_.push_back(std::move(element));
  }

  static void on_end(void* data, const XML_Char*) {
    TreeBuilder& builder = self(data);
    builder.in_text_ = false;
    if (builder.open_.empty()) return;
    XmlElement element = std::move(builder.open_.back());
    builder.open_.pop_back();
    if (builder.open_.empty()) {
      builder.root_ = std::move(element);
    } else {
      builder.open_.back().children.push_back(std::move(element));
    }
  }

  static void on_text(void* data, const XML_Char* text, int length) {
    TreeBuilder& builder = self(data);
    if (builder.open_.empty()) return;
    if (!builder.in_text_) {
      if (!builder.count_node()) return;
      builder.in_text_ = true;
    }
    if (!builder.spend_text(static_cast<std::size_t>(length))) return;
    builder.open_.back().text.append(text, static_cast<std::size_t>(length));
  }

  static void on_comment(void* data, const XML_Char*) {
    TreeBuilder& builder = self(data);
    builder.in_text_ = false;
    builder.count_node();
  }

  static void on_instruction(void* data, const XML_Char*, const XML_Char*) {
    TreeBuilder& builder = self(data);
    builder.in_text_ = false;
    builder.count_node();
  }

  static void on_skipped_entity(void* data, const XML_Char* name, int is_parameter) {
    TreeBuilder& builder = self(data);
    if (is_parameter != 0) return;  // the external subset is never read
    builder.fail(xml_error(fmt::format("unknown entity reference '{}' at {}", name, builder.position())));
  }

  // External entities would reach outside the document; they are refused, never fetched.
  static int on_external_entity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    TreeBuilder& builder = self(XML_GetUserData(parser));
    builder.fail(xml_error(fmt::format("external entity references are not read at {}", builder.position())));
    return XML_STATUS_ERROR;
  }

  static void on_namespace_start(void* data, const XML_Char* prefix, const XML_Char*) {
    self(data).bound_prefixes_[prefix == nullptr ? std::string() : std::string(prefix)] += 1;
  }

  static void on_namespace_end(void* data, const XML_Char* prefix) {
    auto& bound = self(data).bound_prefixes_;
    const auto found = bound.find(prefix == nullptr ? std::string() : std::string(prefix));
    if (found != bound.end() && --found->second == 0) bound.erase(found);
  }

  std::string_view text_at_error() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    if (index < 0 || static_cast<std::size_t>(index) > text_.size()) return {};
    return text_.substr(static_cast<std::size_t>(index));
  }

  // The start or end tag around the error: expat points into the tag, not always at its "<".
  std::string_view tag_at_error() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    if (index < 0 || static_cast<std::size_t>(index) > text_.size()) return {};
    const std::size_t open = text_.rfind('<', std::min(static_cast<std::size_t>(index), text_.size() - 1));
    return open == std::string_view::npos ? std::string_view() : text_.substr(open);
  }

  std::string unknown_prefix() const {
    const std::string_view rest = tag_at_error();
    if (rest.empty() || rest.front() != '<') return {};
    std::vector<std::string_view> names{name_at(rest, 1)};
    std::vector<std::string_view> declared;
    for (std::string_view name : tag_attribute_names(rest, 0)) {
      if (name.starts_with("xmlns:")) {
        declared.push_back(name.substr(6));
      } else {
        names.push_back(name);
      }
    }
    for (std::string_view name : names) {
      const std::size_t colon = name.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view prefix = name.substr(0, colon);
      if (prefix == "xml" || prefix == "xmlns" || bound_prefixes_.contains(std::string(prefix))) continue;
      if (std::find(declared.begin(), declared.end(), prefix) != declared.end()) continue;
      return std::string(prefix);
    }
    return {};
  }

  std::string repeated_attribute() const {
    const std::string_view rest = tag_at_error();
    if (rest.empty() || rest.front() != '<') return {};
    const auto names = tag_attribute_names(rest, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (names[i] == names[j]) return std::string(names[i]);
      }
    }
    return {};
  }

  DsxmlError describe(XML_Error code) const {
    const std::string at = position();
    const std::string_view rest = text_at_error();
    switch (code) {
      case XML_ERROR_NO_ELEMENTS:
        return xml_error(saw_element_ ? "the root node was opened but never closed"
                                      : "the document does not have a root node");
      case XML_ERROR_UNCLOSED_TOKEN:
      case XML_ERROR_PARTIAL_CHAR:
      case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return xml_error("unexpected end of stream");
      case XML_ERROR_TAG_MISMATCH: {
        const std::string expected = open_.empty() ? std::string() : display_name(open_.back());
        const std::string_view tag = tag_at_error();
        const std::string_view found = tag.starts_with("</") ? name_at(tag, 2) : std::string_view();
        return xml_error(fmt::format("expected '{}' tag, not '{}' at {}", expected, found, at));
      }
      case XML_ERROR_UNDEFINED_ENTITY: {
        const std::string_view name = rest.starts_with("&") ? name_at(rest, 1) : std::string_view();
        return xml_error(fmt::format("unknown entity reference '{}' at {}", name, at));
      }
      case XML_ERROR_RECURSIVE_ENTITY_REF:
        return xml_error(fmt::format("a possible entity reference loop is detected at {}", at));
      case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        return xml_error(fmt::format("entity references expand to more than {} bytes of text at {}",
                                     max_entity_expansion_bytes, at));
      case XML_ERROR_BAD_CHAR_REF:
        return xml_error(fmt::format("malformed entity reference at {}", at));
      case XML_ERROR_DUPLICATE_ATTRIBUTE:
        return xml_error(fmt::format("attribute '{}' at {} is already defined", repeated_attribute(), at));
      case XML_ERROR_UNBOUND_PREFIX:
        return xml_error(fmt::format("an unknown namespace prefix '{}' at {}", unknown_prefix(), at));
      case XML_ERROR_RESERVED_PREFIX_XML:
        return xml_error(fmt::format("'xml' namespace prefix mapped to wrong URI at {}", at));
      case XML_ERROR_RESERVED_PREFIX_XMLNS:
        return xml_error(fmt::format("the 'xmlns' prefix is used at {}, but it must not be", at));
      case XML_ERROR_RESERVED_NAMESPACE_URI:
        return xml_error(fmt::format("the 'xml' namespace URI is used for not 'xml' prefix at {}", at));
      case XML_ERROR_MISPLACED_XML_PI:
        return xml_error(fmt::format("unexpected XML declaration at {}", at));
      case XML_ERROR_INVALID_TOKEN: {
        const std::size_t index = text_.size() - rest.size();
        const std::string_view before = text_.substr(index >= 2 ? index - 2 : 0);
        if (before.starts_with("]]>") || rest.starts_with("]]>")) {
          return xml_error(fmt::format("']]>' at {} is not allowed inside a character data", at));
        }
        if (rest.starts_with("<") || (index > 0 && text_[index - 1] == '<')) {
          return xml_error(fmt::format("unescaped '<' found at {}", at));
        }
        if (!rest.empty()) {
          const auto byte = static_cast<unsigned char>(rest.front());
          if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return xml_error(fmt::format("a non-XML character '\\u{{{:x}}}' found at {}", byte, at));
          }
        }
        return xml_error(fmt::format("unknown token at {}", at));
      }
      case XML_ERROR_SYNTAX:
      case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return xml_error(fmt::format("unknown token at {}", at));
      default:
        break;
    }
    return xml_error(fmt::format("{} at {}", XML_ErrorString(code), at));
  }

  std::string_view text_;
  XML_Parser parser_ = nullptr;
  std::vector<XmlElement> open_;
  std::optional<XmlElement> root_;
  std::optional<DsxmlError> failure_;
  std::map<std::string, int> bound_prefixes_;
  std::size_t nodes_ = 1;  // the document node
  std::size_t text_budget_ = 0;
  bool in_text_ = false;
  bool saw_element_ = false;
};

}  // namespace

std::expected<XmlElement, DsxmlError> read_xml_tree(std::string_view text) { return TreeBuilder(text).run(); }

}  // namespace vorel::definitions
