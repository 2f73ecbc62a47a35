#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/text_sink.hpp>

namespace vorel::ir {

/// Scalar kinds in tag order; value kinds 1 to 14 map to them (value tag minus one).
enum class ScalarKind : std::uint8_t {
  boolean, int64, uint128, decimal, double_, string, date, time_of_day, date_time_offset,
  duration, guid, binary, json, enum_,
};

struct ScalarType {
  ScalarKind kind = ScalarKind::boolean;
  std::optional<std::uint8_t> precision;  // decimal only
  std::optional<std::uint8_t> scale;      // decimal only
  SharedText enum_name;                   // enum only

  static ScalarType of(ScalarKind kind) { return ScalarType{.kind = kind}; }
  static ScalarType decimal(std::optional<std::uint8_t> precision, std::optional<std::uint8_t> scale) {
    return ScalarType{.kind = ScalarKind::decimal, .precision = precision, .scale = scale};
  }
  static ScalarType enumeration(SharedText name) { return ScalarType{.kind = ScalarKind::enum_, .enum_name = std::move(name)}; }

  /// Returns true when both are decimals (any precision and scale) or the same kind, enum
  /// names byte-equal.
  [[nodiscard]] bool matches(const ScalarType& other) const noexcept;
  /// Returns whether values of this type may be coerced to `target`.
  [[nodiscard]] bool can_coerce(const ScalarType& target) const noexcept;
  /// Writes the type's name ("int64", "decimal<10,2>", "enum<Color>").
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;

  friend bool operator==(const ScalarType& a, const ScalarType& b) noexcept {
    return a.kind == b.kind && a.precision == b.precision && a.scale == b.scale && a.enum_name == b.enum_name;
  }
};

/// The type of a value or an expression. Collections do not nest: the element of a collection
/// is a scalar type or a struct name.
struct IrType {
  enum class Kind : std::uint8_t { null, scalar, structured, collection };
  Kind kind = Kind::null;
  ScalarType scalar;       // scalar, or a collection's scalar element
  SharedText struct_name;  // structured, or a collection's struct element
  bool struct_element = false;

  static IrType null() { return {}; }
  static IrType of(ScalarType type) { return IrType{.kind = Kind::scalar, .scalar = std::move(type)}; }
  static IrType structured(SharedText name) { return IrType{.kind = Kind::structured, .struct_name = std::move(name)}; }
  static IrType collection_of(ScalarType element) { return IrType{.kind = Kind::collection, .scalar = std::move(element)}; }
  static IrType collection_of_struct(SharedText name) {
    return IrType{.kind = Kind::collection, .struct_name = std::move(name), .struct_element = true};
  }
  /// Returns the type of the items of a collection type: a scalar or a struct.
  [[nodiscard]] static IrType from_element(const IrType& collection);

  /// Writes "null", the scalar name, "struct<" name ">" or "collection<" element ">".
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;

  friend bool operator==(const IrType& a, const IrType& b) noexcept;
};

struct UInt128Value {
  UInt128 value = 0;
  friend bool operator==(const UInt128Value&, const UInt128Value&) = default;
};

/// A proleptic Gregorian date as days since 1970-01-01.
struct Date {
  std::int32_t days = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

struct TimeOfDay {
  std::uint32_t seconds = 0;      // since midnight, below 86400
  std::uint32_t nanoseconds = 0;  // below 10^9
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

/// An instant as UTC date and time plus a fixed offset; the local time is UTC plus the offset.
struct DateTimeOffset {
  Date date;
  TimeOfDay time;
  std::int32_t offset_seconds = 0;  // strictly between -86400 and 86400
  friend bool operator==(const DateTimeOffset&, const DateTimeOffset&) = default;
};

/// A signed span; the nanoseconds are always added (-1.5 s is -2 s + 500000000 ns).
struct Duration {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct Guid {
  std::array<std::uint8_t, 16> bytes{};  // in the order they are written as text
  friend bool operator==(const Guid&, const Guid&) = default;
};

struct StringValue {
  SharedText text;
  friend bool operator==(const StringValue&, const StringValue&) = default;
};
struct BinaryValue {
  SharedText bytes;
  friend bool operator==(const BinaryValue&, const BinaryValue&) = default;
};
/// JSON text kept exactly as received.
struct JsonValue {
  SharedText text;
  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};
struct EnumValue {
  SharedText type_name;
  std::int64_t value = 0;
  friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

class Value;

struct CollectionElementError {
  IrType found;
  ScalarType expected;
  std::size_t index = 0;
  /// Returns "collection element {} is {}, expected {}".
  [[nodiscard]] std::string text() const;
};

/// A typed collection of scalars and nulls.
struct CollectionValue {
  ScalarType element;
  std::vector<Value> items;

  /// Builds a collection, checking every item against the element type.
  [[nodiscard]] static std::expected<CollectionValue, CollectionElementError> make(ScalarType element,
                                                                                   std::vector<Value> items);
};

struct RowValue {
  std::vector<Value> fields;
};
struct RowsValue {
  std::vector<std::vector<Value>> rows;
};

enum class ValueKind : std::uint8_t {
  null, boolean, int64, uint128, decimal, double_, string, date, time_of_day, date_time_offset,
  duration, guid, binary, json, enum_, collection, row, rows,
};

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, UInt128Value, Decimal, double, StringValue,
                               Date, TimeOfDay, DateTimeOffset, Duration, Guid, BinaryValue, JsonValue,
                               EnumValue, CollectionValue, RowValue, RowsValue>;

  Value() = default;
  explicit Value(Storage storage) : storage_(std::move(storage)) {}

  static Value null() { return Value(); }
  static Value boolean(bool v) { return Value(Storage(std::in_place_index<1>, v)); }
  static Value int64(std::int64_t v) { return Value(Storage(std::in_place_index<2>, v)); }
  static Value uint128(UInt128 v) { return Value(Storage(UInt128Value{v})); }
  static Value decimal(Decimal v) { return Value(Storage(v)); }
  static Value double_(double v) { return Value(Storage(std::in_place_index<5>, v)); }
  static Value string(std::string_view v) { return Value(Storage(StringValue{SharedText(v)})); }
  static Value string(SharedText v) { return Value(Storage(StringValue{std::move(v)})); }
  static Value json(SharedText v) { return Value(Storage(JsonValue{std::move(v)})); }
  static Value binary(SharedText v) { return Value(Storage(BinaryValue{std::move(v)})); }
  static Value enumeration(SharedText type_name, std::int64_t v) { return Value(Storage(EnumValue{std::move(type_name), v})); }

  [[nodiscard]] ValueKind kind() const noexcept { return ValueKind(storage_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return storage_.index() == 0; }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept { return std::get_if<T>(&storage_); }

  /// Returns the value's IR type (a decimal has neither precision nor scale).
  [[nodiscard]] IrType ir_type() const;
  /// Returns structural equality: kinds must agree, 1.5 != 1.50, doubles by bits.
  [[nodiscard]] bool eq(const Value& other) const noexcept;
  friend bool operator==(const Value& a, const Value& b) noexcept { return a.eq(b); }

  /// Writes the self-describing literal text ('it''s', 1.50m, date'2024-02-29').
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
  /// Returns the bare text of a scalar; nothing for null, binary, enum, collections and rows.
  [[nodiscard]] std::optional<std::string> plain_text() const;
  /// Reads a text as a value of `type`; nothing when it is not valid (always for binary, enum).
  [[nodiscard]] static std::optional<Value> parse_scalar(const ScalarType& type, std::string_view text);

  /// Coerces to a scalar type; nothing when the pair is not allowed or the value does not fit.
  [[nodiscard]] std::optional<Value> coerce_scalar(const ScalarType& target) const;
  /// Coerces to an IR type; collection items that fail become null.
  [[nodiscard]] std::optional<Value> coerce(const IrType& target) const;

 private:
  Storage storage_;
};

/// Fits a decimal to a decimal type's precision and scale, rounding half away from zero.
[[nodiscard]] std::optional<Decimal> coerce_decimal(const Decimal& value, const ScalarType& target);

/// Returns "residual", the database name of work done by the in-server evaluator.
[[nodiscard]] const SharedText& residual_backend_name();

}  // namespace vorel::ir
