#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorel::catalog {

/// A name of at most 32 bytes kept inline, so that values holding it copy without allocating.
class ShortName {
 public:
  static constexpr std::size_t capacity = 32;

  ShortName() = default;
  /// Returns the name, or nothing when the text is longer than `capacity`.
  [[nodiscard]] static std::optional<ShortName> from(std::string_view text) noexcept {
    if (text.size() > capacity) return std::nullopt;
    ShortName name;
    for (std::size_t i = 0; i < text.size(); ++i) name.bytes_[i] = text[i];
    name.size_ = static_cast<std::uint8_t>(text.size());
    return name;
  }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), size_}; }

  friend bool operator==(const ShortName& a, const ShortName& b) noexcept { return a.view() == b.view(); }

 private:
  std::array<char, capacity> bytes_{};
  std::uint8_t size_ = 0;
};

}  // namespace vorel::catalog
