#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <vorel/catalog/error.hpp>
#include <vorel/catalog/short_name.hpp>
#include <vorel/ir/fwd.hpp>

namespace vorel::catalog {

/// The integer type that holds an encoded key in the database.
enum class StoredType : std::uint8_t { int64, uint128 };

/// Returns "Int64" or "UInt128".
[[nodiscard]] std::string_view stored_type_name(StoredType stored) noexcept;

inline constexpr std::uint16_t max_record_model = 31743;

struct ModelId {
  std::uint16_t value = 0;
  friend bool operator==(const ModelId&, const ModelId&) = default;
};

/// The model number and model key of a record-id codec; only valid pairs can be built.
class RecordEncoding {
 public:
  /// Returns the encoding, or why the model (1 to 31743) or the key (1 to 32 of A-Z a-z 0-9 _) is refused.
  [[nodiscard]] static Result<RecordEncoding> make(std::uint16_t model, std::string_view key);

  [[nodiscard]] ModelId model() const noexcept { return model_; }
  [[nodiscard]] std::string_view key() const noexcept { return key_.view(); }

  friend bool operator==(const RecordEncoding&, const RecordEncoding&) = default;

 private:
  RecordEncoding(ModelId model, ShortName key) : model_(model), key_(key) {}
  ModelId model_;
  ShortName key_;
};

struct DecimalForm {
  friend bool operator==(const DecimalForm&, const DecimalForm&) = default;
};
struct PaddedForm {
  std::uint8_t width = 0;
  friend bool operator==(const PaddedForm&, const PaddedForm&) = default;
};
/// The tag that prefixes every global id of a codec; only valid tags can be built.
class GlobalIdForm {
 public:
  /// Returns the form, or why the tag (1 to 32 letters, digits or `_`, first a letter) is refused.
  [[nodiscard]] static Result<GlobalIdForm> make(std::string_view tag);
  [[nodiscard]] std::string_view tag() const noexcept { return tag_.view(); }
  friend bool operator==(const GlobalIdForm&, const GlobalIdForm&) = default;

 private:
  explicit GlobalIdForm(ShortName tag) : tag_(tag) {}
  ShortName tag_;
};

/// The text form of an encoded key, in declaration order.
using CodecForm = std::variant<DecimalForm, PaddedForm, GlobalIdForm, RecordEncoding>;

/// Why a key text was refused.
struct KeyError {
  enum class Kind : std::uint8_t { message, another_tag, another_model };
  Kind kind = Kind::message;
  std::string message;  // message: the complete "`{}` is not {}" text
  ShortName tag;        // another_tag: the codec's tag
  ModelId model;        // another_model: the codec's model

  /// Returns the message, "the global id is not an id of `{}`" or "the record id is not an id of model {}".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const KeyError&, const KeyError&) = default;
};

/// How an integer key column is published as text. Every form is canonical: a stored integer
/// has exactly one text and parsing accepts only that text.
class Codec {
 public:
  /// Returns the codec when the form fits the stored type (padded widths, Int64-only forms).
  [[nodiscard]] static Result<Codec> make(StoredType stored, CodecForm form);
  /// Reads a declaration: "decimal", "padded:N", "globalId:Tag" or "recordId:Model:Key".
  [[nodiscard]] static Result<Codec> parse_spec(StoredType stored, std::string_view text);

  [[nodiscard]] StoredType stored() const noexcept { return stored_; }
  [[nodiscard]] const CodecForm& form() const noexcept { return form_; }
  [[nodiscard]] const RecordEncoding* record_encoding() const noexcept { return std::get_if<RecordEncoding>(&form_); }

  /// Reads a key text into an Int64 or UInt128 value, as `stored` says.
  [[nodiscard]] std::expected<ir::Value, KeyError> parse_key(std::string_view text) const;
  /// Writes the canonical text of a stored value; fails for a value the codec cannot represent.
  [[nodiscard]] Result<std::string> format(const ir::Value& value) const;
  /// Returns the published type name: Int64Text, Int64Padded20, GlobalId_Order, RecordId_7_order.
  [[nodiscard]] std::string type_name() const;

  friend bool operator==(const Codec&, const Codec&) = default;

 private:
  Codec(StoredType stored, CodecForm form) : stored_(stored), form_(form) {}
  StoredType stored_;
  CodecForm form_;
};

/// Returns the record-id text of a value: the key, "-", then 13 Crockford base32 characters.
[[nodiscard]] std::string format_record_id(const RecordEncoding& encoding, std::int64_t value);

/// Reads "+"? digits as a 16-bit number; nothing on any other text or on overflow.
[[nodiscard]] std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept;

}  // namespace vorel::catalog
