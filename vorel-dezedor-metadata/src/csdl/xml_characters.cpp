#include <vorel/metadata/csdl_xml.hpp>

#include <array>
#include <vector>

#include <fmt/format.h>

namespace vorel::metadata {
namespace {

struct BadCharacter {
  std::size_t offset = 0;
  std::size_t length = 1;
  std::string what;  // "U+0001" or "bytes that are not UTF-8"
};

// XML 1.0 admits TAB, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF; UTF-8 that
// decodes cleanly cannot hold a surrogate, so the controls and U+FFFE/U+FFFF remain to refuse.
std::optional<BadCharacter> first_bad_character(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') {
        return BadCharacter{i, 1, fmt::format("U+{:04X}", lead)};
      }
      ++i;  // DEL is a Char of XML 1.0
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return BadCharacter{i, 1, "bytes that are not UTF-8"};
    }
    if (i + length > text.size()) return BadCharacter{i, 1, "bytes that are not UTF-8"};
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return BadCharacter{i, 1, "bytes that are not UTF-8"};
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return BadCharacter{i, 1, "bytes that are not UTF-8"};
    }
    if (code == 0xFFFE || code == 0xFFFF) return BadCharacter{i, 3, fmt::format("U+{:04X}", static_cast<unsigned>(code))};
    i += length;
  }
  return std::nullopt;
}

// The attribute that tells one element from its siblings, in the order tried.
constexpr std::array<std::string_view, 7> naming_attributes = {"Name", "Term", "Namespace", "Uri",
                                                               "Target", "Property", "Path"};

// The refused characters would garble the message itself; they show as '?'.
std::string printable(std::string_view text) {
  std::string out;
  while (const std::optional<BadCharacter> bad = first_bad_character(text)) {
    out += text.substr(0, bad->offset);
    out.push_back('?');
    text.remove_prefix(bad->offset + bad->length);
  }
  out += text;
  return out;
}

std::string element_label(std::string_view tag) {
  std::size_t name_end = 0;
  while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '>' && tag[name_end] != '/') ++name_end;
  const std::string_view name = tag.substr(0, name_end);
  for (const std::string_view attribute : naming_attributes) {
    const std::string needle = fmt::format(" {}=\"", attribute);
    const std::size_t at = tag.find(needle);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + needle.size();
    const std::size_t end = tag.find('"', start);
    return fmt::format("{} `{}`", name, printable(tag.substr(start, end == std::string_view::npos ? end : end - start)));
  }
  return std::string(name);
}

// The elements open at `offset`, outermost first; our writers escape `<` and `>` in every text,
// so each `<` starts markup and each tag ends at the next `>`.
std::vector<std::string> open_elements(std::string_view xml, std::size_t offset) {
  std::vector<std::string> open;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos && at < offset) {
    const std::size_t end = xml.find('>', at);
    const std::string_view tag = xml.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end == std::string_view::npos ? xml.size() : end + 1;
    if (tag.starts_with('?') || tag.starts_with('!')) continue;
    if (tag.starts_with('/')) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    const bool inside_tag = end == std::string_view::npos || end > offset;
    if (tag.ends_with('/') && !inside_tag) continue;
    open.push_back(element_label(tag));
    if (inside_tag) break;
  }
  return open;
}

}  // namespace

std::optional<std::string> find_unwritable_xml_text(std::string_view xml) {
  const std::optional<BadCharacter> bad = first_bad_character(xml);
  if (!bad) return std::nullopt;
  std::vector<std::string> path;
  for (std::string& label : open_elements(xml, bad->offset)) {
    // The document frame names nothing the author wrote.
    if (label.starts_with("edmx:Edmx") || label == "edmx:DataServices") continue;
    path.push_back(std::move(label));
  }
  const std::string where = path.empty() ? std::string("the document") : fmt::format("{}", fmt::join(path, " > "));
  return fmt::format("{} holds {}, which an XML document cannot carry", where, bad->what);
}

}  // namespace vorel::metadata
