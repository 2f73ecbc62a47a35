#pragma once
// Literal values of a read's target that may vary between requests of one shape: the plain
// numbers and strings of key predicates and of the top-level $filter. Found in the raw target
// text, so a request is recognised without parsing it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::odata {

/// What a literal's text looks like; a sentinel of a slot keeps the same look.
enum class SlotLook : std::uint8_t { integer, decimal, string };

/// One literal in the raw target: its byte span and look.
struct LiteralSlot {
  std::size_t begin = 0;
  std::size_t end = 0;
  SlotLook look = SlotLook::integer;
};

/// At most this many slots are found; a target with more is treated as having none.
inline constexpr std::size_t max_literal_slots = 32;

/// Finds the literal slots of a raw target (path, then query), in text order. The scan is a
/// guess: whatever it finds is checked by building the read with other values in its slots.
[[nodiscard]] std::vector<LiteralSlot> find_literal_slots(std::string_view target);

/// The value the query parser reads from one slot's raw text, or nothing when the text is not
/// one plain literal.
[[nodiscard]] std::optional<ir::Value> slot_value(std::string_view raw);
/// The same, always through the query parser.
[[nodiscard]] std::optional<ir::Value> parsed_slot_value(std::string_view raw);

/// Returns the raw text of a value of the same look and parsed kind as `raw`, distinct for
/// every (slot, variant) pair, chosen to be unlike special values (zero, one, empty, letter
/// case or normalisation invariants); nothing when no such text exists.
[[nodiscard]] std::optional<std::string> sentinel_text(std::string_view raw, SlotLook look, std::size_t slot,
                                                       std::size_t variant);

/// Returns the target with every slot replaced by `texts` (one per slot, in order).
[[nodiscard]] std::string replace_slots(std::string_view target, const std::vector<LiteralSlot>& slots,
                                        const std::vector<std::string>& texts);

}  // namespace vorel::odata
