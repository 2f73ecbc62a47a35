#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "source_text.hpp"
#include "unicode_class_tables.hpp"

// The identifier character classes, tested on UTF-8 bytes in place.
//   start:        "_", ASCII letters, and category L
//   continuation: every start, ASCII digits, and category N
// A character is taken whole or not at all: an ill-formed or cut-off sequence is no member.
namespace vorel::odata_query::lexing {

enum class IdentClass : std::uint8_t { none, continuation_only, start };

/// The class of the character at a position and its length in bytes (0 when it is no member).
struct CharClass {
  std::uint8_t width = 0;
  IdentClass ident = IdentClass::none;
};

namespace detail {

enum class ByteIdent : std::uint8_t { none, ascii_continuation_only, ascii_start, sequence_lead };

// Lead bytes C2 to F0 may begin a member; F1 to F4 cover planes 4 to 16, which hold none.
inline constexpr std::array<ByteIdent, 256> byte_ident = [] {
  std::array<ByteIdent, 256> table{};
  for (int byte = '0'; byte <= '9'; ++byte) table[byte] = ByteIdent::ascii_continuation_only;
  for (int byte = 'A'; byte <= 'Z'; ++byte) table[byte] = ByteIdent::ascii_start;
  for (int byte = 'a'; byte <= 'z'; ++byte) table[byte] = ByteIdent::ascii_start;
  table['_'] = ByteIdent::ascii_start;
  for (int byte = 0xC2; byte <= 0xF0; ++byte) table[byte] = ByteIdent::sequence_lead;
  return table;
}();

// The indices into the generated tables come straight from the bytes: for a sequence they are
// the code point's bits 12 and up (block), 6 to 11 (row) and 0 to 5 (bit), so nothing is decoded.
inline CharClass classify_sequence(const Source& source, std::size_t pos) {
  const std::uint8_t* bytes = source.bytes + pos;
  const std::size_t left = source.size - pos;
  const std::uint8_t lead = bytes[0];
  unsigned block = 0;
  unsigned row = 0;
  unsigned bit = 0;
  std::uint8_t width = 0;
  if (lead < 0xE0) {
    if (left < 2 || !is_continuation_byte(bytes[1])) {
      return {};
    }
    row = lead & 0x1F;
    bit = bytes[1] & 0x3F;
    width = 2;
  } else if (lead < 0xF0) {
    if (left < 3 || !is_continuation_byte(bytes[1]) || !is_continuation_byte(bytes[2])) {
      return {};
    }
    if (lead == 0xE0 && bytes[1] < 0xA0) {  // overlong form of a code point below U+0800
      return {};
    }
    // ED A0 to ED BF encode surrogates, whose rows hold no members.
    block = lead & 0x0F;
    row = bytes[1] & 0x3F;
    bit = bytes[2] & 0x3F;
    width = 3;
  } else {
    // lead is F0 (see byte_ident); 80 to 8F after it would be an overlong form.
    if (left < 4 || bytes[1] < 0x90 || !is_continuation_byte(bytes[1]) ||
        !is_continuation_byte(bytes[2]) || !is_continuation_byte(bytes[3])) {
      return {};
    }
    block = bytes[1] & 0x3F;
    row = bytes[2] & 0x3F;
    bit = bytes[3] & 0x3F;
    width = 4;
  }
  const unicode::RowMasks& masks = unicode::row_masks[unicode::row_tables[unicode::block_table[block]][row]];
  const std::uint64_t member = std::uint64_t{1} << bit;
  if ((masks.start & member) != 0) {
    return {width, IdentClass::start};
  }
  if ((masks.continuation & member) != 0) {
    return {width, IdentClass::continuation_only};
  }
  return {};
}

}  // namespace detail

/// Classifies the character at `pos`; `pos` may be the end of the text.
inline CharClass ident_class_at(const Source& source, std::size_t pos) {
  if (pos >= source.size) {
    return {};
  }
  switch (detail::byte_ident[source.bytes[pos]]) {
    case detail::ByteIdent::ascii_start:
      return {1, IdentClass::start};
    case detail::ByteIdent::ascii_continuation_only:
      return {1, IdentClass::continuation_only};
    case detail::ByteIdent::sequence_lead:
      return detail::classify_sequence(source, pos);
    case detail::ByteIdent::none:
      break;
  }
  return {};
}

/// Returns the byte length of an identifier start at `pos`, or 0.
inline std::size_t ident_start_width(const Source& source, std::size_t pos) {
  const CharClass found = ident_class_at(source, pos);
  return found.ident == IdentClass::start ? found.width : 0;
}

/// Returns the end of the run of identifier continuations that begins at `pos`.
inline std::size_t skip_ident_continuations(const Source& source, std::size_t pos) {
  while (pos < source.size) {
    const detail::ByteIdent byte = detail::byte_ident[source.bytes[pos]];
    if (byte == detail::ByteIdent::ascii_start || byte == detail::ByteIdent::ascii_continuation_only) {
      ++pos;
      continue;
    }
    if (byte != detail::ByteIdent::sequence_lead) {
      break;
    }
    const CharClass found = detail::classify_sequence(source, pos);
    if (found.width == 0) {
      break;
    }
    pos += found.width;
  }
  return pos;
}

}  // namespace vorel::odata_query::lexing
