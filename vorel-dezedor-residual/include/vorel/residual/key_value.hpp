#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::ir {
class Value;
}

namespace vorel::residual {

/// The kind of a key, in code order.
enum class KeyTag : std::uint8_t {
  null, boolean, exact, large_uint128, double_, text, date, time_of_day, date_time_offset, duration, guid,
  binary, enum_,
};

/// The canonical, self-contained form under which values are grouped, joined and looked up:
/// numerically equal numbers, texts equal under a case mode and one instant written at two
/// offsets become identical. Unused fields stay zero so that equality is field equality.
struct KeyValue {
  KeyTag tag = KeyTag::null;
  unsigned __int128 wide = 0;  // exact mantissa (two's complement), large uint128, guid bytes, instant
  std::uint64_t narrow = 0;    // exact scale, boolean, double bits, date, seconds, enum member
  std::uint32_t extra = 0;     // fractions of a second
  std::string text;            // folded text
  ir::SharedText shared;       // binary bytes, enum type name

  /// Returns the exact number m / 10^scale in normal form (no trailing zero digits).
  [[nodiscard]] static KeyValue exact(__int128 mantissa, std::uint32_t scale);
  [[nodiscard]] static KeyValue from_double(double value);  // a non-NaN double, -0.0 as +0.0
  [[nodiscard]] static KeyValue nan();
  [[nodiscard]] __int128 exact_mantissa() const noexcept { return static_cast<__int128>(wide); }
};

/// Returns whether two keys are the same key; keys of different kinds never are.
[[nodiscard]] bool key_values_equal(const KeyValue& a, const KeyValue& b) noexcept;
inline bool operator==(const KeyValue& a, const KeyValue& b) noexcept { return key_values_equal(a, b); }

/// Case-mode code meaning no collation.
inline constexpr std::uint8_t no_case_mode = 255;

/// Converts a value into its key: no key for a null (unless nulls are kept) or a NaN (unless nulls
/// are kept); "{} values cannot be keys" for json, collection and row values. Numbers become doubles
/// when `numbers_as_doubles` is set (an unsigned 128-bit value never does).
[[nodiscard]] Result<std::optional<KeyValue>> key_of_value(const ir::Value& value, std::uint8_t case_mode,
                                                           bool numbers_as_doubles, bool keep_nulls);

using KeyList = std::vector<KeyValue>;

}  // namespace vorel::residual
