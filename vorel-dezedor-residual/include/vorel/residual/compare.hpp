#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/ir/decimal.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::ir {
class Value;
struct SortKey;
}

namespace vorel::residual {

/// The outcome of comparing two values; `unordered` only when a NaN double takes part.
enum class PartialOrdering : std::int8_t { less = -1, equal = 0, greater = 1, unordered = -2 };

/// One key of a key-row comparison: direction, null placement (absolute, never reversed by the
/// direction) and the case-mode code of its collation (255 for none).
struct KeyOrder {
  bool descending = false;
  bool nulls_last = false;
  std::uint8_t case_mode = 255;
};

/// Returns the orders of IR sort keys with their case-mode codes, one code per key.
[[nodiscard]] std::vector<KeyOrder> key_orders(std::span<const ir::SortKey> keys, std::span<const std::uint8_t> codes);

/// Compares two texts folded under a case mode (code 0, 1 or 2) by their UTF-8 bytes.
[[nodiscard]] PartialOrdering compare_text(std::uint8_t case_mode, std::string_view a, std::string_view b);

/// Compares two non-null values under an optional case mode (255 for none); numbers compare
/// across kinds, strings need a case mode, NaN is unordered.
[[nodiscard]] Result<PartialOrdering> compare_values(const ir::Value& a, const ir::Value& b, std::uint8_t case_mode);

/// Returns the total order of `compare_values` in which NaN is the greatest number.
[[nodiscard]] Result<PartialOrdering> compare_total(const ir::Value& a, const ir::Value& b, std::uint8_t case_mode);

/// Compares two key rows key by key: nulls by their placement, the rest by `compare_total`,
/// reversed for a descending key. Values beyond the last key are not looked at.
[[nodiscard]] Result<PartialOrdering> compare_key_rows(std::span<const ir::Value> a, std::span<const ir::Value> b,
                                                       std::span<const KeyOrder> keys);

/// Returns an integer or decimal value as a decimal; nothing for other values.
[[nodiscard]] std::optional<ir::Decimal> as_decimal(const ir::Value& value);

/// Compares two decimals by value, whatever their scales and the sign of a zero.
[[nodiscard]] PartialOrdering compare_decimals(const ir::Decimal& a, const ir::Decimal& b);

/// Sorts items stably by their key rows (`key_of(item)` gives a span of values). A failed
/// comparison counts as not less, the sort runs to its end, and the first failure is returned.
template <class Item, class KeyOf>
[[nodiscard]] Result<void> sort_by_key_rows(std::vector<Item>& items, KeyOf key_of, std::span<const KeyOrder> keys) {
  if (keys.empty() || items.size() < 2) return {};
  std::optional<Error> first_error;
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    auto order = compare_key_rows(key_of(a), key_of(b), keys);
    if (!order) {
      if (!first_error) first_error = std::move(order.error());
      return false;
    }
    return *order == PartialOrdering::less;
  });
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

}  // namespace vorel::residual
