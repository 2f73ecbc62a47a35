#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/catalog/codec.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

/// Edm kinds in declaration order; tables indexed by kind follow it.
enum class EdmKind : std::uint8_t {
  string, boolean, byte, sbyte, int16, int32, int64, single, double_, decimal,
  date, time_of_day, date_time_offset, duration, guid, binary, encoded,
};

/// The Edm type of a catalog property: a kind, decimal facets, or the codec of an encoded key.
struct EdmType {
  EdmKind kind = EdmKind::string;
  std::optional<std::uint8_t> precision;  // decimal only
  std::optional<std::uint8_t> scale;      // decimal only
  std::optional<Codec> codec;             // encoded only

  [[nodiscard]] static EdmType of(EdmKind kind) { return EdmType{.kind = kind}; }
  [[nodiscard]] static EdmType decimal(std::optional<std::uint8_t> precision, std::optional<std::uint8_t> scale) {
    return EdmType{.kind = EdmKind::decimal, .precision = precision, .scale = scale};
  }
  [[nodiscard]] static EdmType encoded(Codec codec) { return EdmType{.kind = EdmKind::encoded, .codec = codec}; }

  /// Returns the IR scalar type of the type's values (the five integers give Int64, an encoded key its stored type).
  [[nodiscard]] ir::ScalarType scalar_type() const;
  /// Returns the published name, "Edm.Int32"; an encoded key is "Edm.String".
  [[nodiscard]] std::string_view edm_name() const noexcept;
  /// Returns the diagnostic form: Int64, Decimal { precision: None, scale: Some(2) },
  /// Encoded(Codec { stored: Int64, form: Padded(20) }).
  [[nodiscard]] std::string diagnostic_text() const;
  /// Returns whether values of both types map to the same IR scalar type (decimals with equal facets).
  [[nodiscard]] bool comparable(const EdmType& other) const;
  /// Returns whether the record-id form is this type's encoding.
  [[nodiscard]] bool is_record_id() const noexcept { return codec && codec->record_encoding(); }

  friend bool operator==(const EdmType& a, const EdmType& b) noexcept {
    return a.kind == b.kind && a.precision == b.precision && a.scale == b.scale && a.codec == b.codec;
  }
};

}  // namespace vorel::catalog
