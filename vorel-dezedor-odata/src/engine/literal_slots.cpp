#include "engine/literal_slots.hpp"

#include <array>
#include <charconv>
#include <limits>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/parse.hpp>

namespace vorel::odata {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Separators around a literal in a raw query value: the text ends (before) or starts (after)
// with one of these.
constexpr std::array<std::string_view, 8> before_marks = {"(", ",", "%20", "+", " ", "%28", "%2C", "%2c"};
constexpr std::array<std::string_view, 8> after_marks = {")", ",", "%20", "+", " ", "%29", "%2C", "%2c"};

bool separated_before(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const std::string_view head = text.substr(0, at);
  for (const std::string_view mark : before_marks) {
    if (head.ends_with(mark)) return true;
  }
  return false;
}

bool separated_after(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const std::string_view tail = text.substr(at);
  for (const std::string_view mark : after_marks) {
    if (tail.starts_with(mark)) return true;
  }
  return false;
}

// The end of a number ("-"? digits ("." digits)?) at `at`, or `at` when there is none.
std::size_t number_end(std::string_view text, std::size_t at, bool& fraction) {
  std::size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == digits) return at;
  fraction = false;
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    fraction = true;
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  return i;
}

// The end of a quoted string starting at `at` (just past its closing quote), or nothing.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] != '\'') {
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\'') {
      i += 2;
      continue;
    }
    return i + 1;
  }
  return std::nullopt;
}

// A literal starting at `at` whose end is separated as `separated` says.
template <class Separated>
std::optional<LiteralSlot> literal_at(std::string_view text, std::size_t at, std::size_t offset, Separated separated) {
  if (at >= text.size()) return std::nullopt;
  if (text[at] == '\'') {
    auto end = string_end(text, at);
    if (!end || !separated(*end)) return std::nullopt;
    // A "+" reads as a space in a query but not in a path: such a string is left in the shape.
    if (text.substr(at, *end - at).find('+') != std::string_view::npos) return std::nullopt;
    return LiteralSlot{offset + at, offset + *end, SlotLook::string};
  }
  bool fraction = false;
  const std::size_t end = number_end(text, at, fraction);
  if (end == at || !separated(end)) return std::nullopt;
  return LiteralSlot{offset + at, offset + end, fraction ? SlotLook::decimal : SlotLook::integer};
}

// Key predicates: "(" item ("," item)* ")" where an item is a literal or name=literal.
void scan_path(std::string_view path, std::vector<LiteralSlot>& slots) {
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '(' && path[i] != ',') {
      ++i;
      continue;
    }
    std::size_t at = i + 1;
    std::size_t name = at;
    while (name < path.size() && is_name_char(path[name])) ++name;
    if (name > at && name < path.size() && path[name] == '=') at = name + 1;
    auto slot = literal_at(path, at, 0, [&](std::size_t end) {
      return end < path.size() && (path[end] == ',' || path[end] == ')');
    });
    if (slot) {
      slots.push_back(*slot);
      i = slot->end;
    } else {
      i = at;
    }
  }
}

void scan_filter(std::string_view value, std::size_t offset, std::vector<LiteralSlot>& slots) {
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '%') {
      i += 3;
      continue;
    }
    const bool starts = c == '\'' || c == '-' || is_digit(c);
    if (!starts || !separated_before(value, i)) {
      // A quoted body is skipped whole, so nothing inside it is read as a literal.
      if (c == '\'') {
        auto end = string_end(value, i);
        i = end ? *end : value.size();
      } else {
        ++i;
      }
      continue;
    }
    auto slot = literal_at(value, i, offset, [&](std::size_t end) { return separated_after(value, end); });
    if (slot) {
      slots.push_back(*slot);
      i = slot->end - offset;
    } else if (c == '\'') {
      auto end = string_end(value, i);
      i = end ? *end : value.size();
    } else {
      ++i;
    }
  }
}

std::optional<std::int64_t> integer_of(std::string_view raw) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (error != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

// A sentinel integer in the same magnitude band as `value`, so the parser types it alike.
std::optional<std::int64_t> integer_sentinel(std::int64_t value, std::int64_t step) {
  constexpr std::int64_t bands[] = {0, 128, 256, 32768, std::int64_t(1) << 31, std::int64_t(1) << 32};
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t(-(value + 1)) + 1 : std::uint64_t(value);
  std::int64_t low = 0;
  for (const std::int64_t band : bands) {
    if (magnitude >= std::uint64_t(band)) low = band;
  }
  const std::int64_t offset = 7 + step;
  if (low > std::numeric_limits<std::int64_t>::max() - offset) return std::nullopt;
  const std::int64_t sentinel = low + (negative && low > 0 ? 1 : 0) + offset;
  return negative ? -sentinel : sentinel;
}

}  // namespace

std::vector<LiteralSlot> find_literal_slots(std::string_view target) {
  std::vector<LiteralSlot> slots;
  const std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t question = target.find('?');
  scan_path(target.substr(0, question), slots);
  if (question != std::string_view::npos) {
    std::size_t start = question + 1;
    while (start <= target.size()) {
      std::size_t end = target.find('&', start);
      if (end == std::string_view::npos) end = target.size();
      const std::string_view pair = target.substr(start, end - start);
      for (const std::string_view name : {std::string_view("$filter="), std::string_view("%24filter=")}) {
        if (pair.starts_with(name)) scan_filter(pair.substr(name.size()), start + name.size(), slots);
      }
      start = end + 1;
    }
  }
  if (slots.size() > max_literal_slots) slots.clear();
  return slots;
}

std::optional<ir::Value> slot_value(std::string_view raw) {
  // The common plain forms are read directly; the parser reads them alike (tested), and reads
  // everything else.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
    const std::string_view body = raw.substr(1, raw.size() - 2);
    if (body.find_first_of("'%+") == std::string_view::npos) return ir::Value::string(body);
  } else if (auto number = integer_of(raw); number && !raw.starts_with('+')) {
    return ir::Value::int64(*number);
  }
  return parsed_slot_value(raw);
}

std::optional<ir::Value> parsed_slot_value(std::string_view raw) {
  auto parsed = odata_query::parse_filter(raw);
  if (!parsed) return std::nullopt;
  const auto* literal = parsed->arena->node(parsed->root).get_if<ir::LiteralExpr>();
  if (literal == nullptr) return std::nullopt;
  switch (literal->value.kind()) {
    case ir::ValueKind::int64:
    case ir::ValueKind::decimal:
    case ir::ValueKind::double_:
    case ir::ValueKind::string: return literal->value;
    default: return std::nullopt;
  }
}

std::optional<std::string> sentinel_text(std::string_view raw, SlotLook look, std::size_t slot, std::size_t variant) {
  const std::int64_t step = std::int64_t(2 * slot + variant);
  switch (look) {
    case SlotLook::integer: {
      auto value = integer_of(raw);
      if (!value) return std::nullopt;
      auto sentinel = integer_sentinel(*value, step);
      if (!sentinel) return std::nullopt;
      return std::to_string(*sentinel);
    }
    case SlotLook::decimal: {
      const bool negative = raw.starts_with('-');
      const std::string_view body = negative ? raw.substr(1) : raw;
      const std::size_t point = body.find('.');
      if (point == std::string_view::npos || point == 0) return std::nullopt;
      const std::size_t digits = body.size() - 1;
      if (digits > 18) return std::nullopt;
      // As many digits before and after the point, led by a non-zero digit, never ending in 0.
      std::uint64_t lead = 1;
      for (std::size_t i = 1; i < digits; ++i) lead *= 10;
      std::uint64_t mantissa = lead + 11 + std::uint64_t(3 * step);
      if (mantissa % 10 == 0) ++mantissa;
      std::string text = std::to_string(mantissa);
      if (text.size() != digits) return std::nullopt;
      text.insert(point, 1, '.');
      return negative ? "-" + text : text;
    }
    case SlotLook::string: {
      // Mixed letter case and a decomposed accent: a lowering that folded case or normalised
      // the text would not find the sentinel unchanged.
      std::string text = "'SlOt";
      text.push_back(char('a' + slot % 26));
      text.push_back(char('a' + slot / 26 % 26));
      text.append("e%CC%81");
      text.push_back(variant == 0 ? 'Q' : 'W');
      text.push_back('\'');
      return text;
    }
  }
  return std::nullopt;
}

std::string replace_slots(std::string_view target, const std::vector<LiteralSlot>& slots,
                          const std::vector<std::string>& texts) {
  std::string out;
  out.reserve(target.size() + 16 * slots.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    out.append(target.substr(at, slots[i].begin - at));
    out.append(texts[i]);
    at = slots[i].end;
  }
  out.append(target.substr(at));
  return out;
}

}  // namespace vorel::odata
