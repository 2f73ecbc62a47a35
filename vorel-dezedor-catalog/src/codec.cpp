#include <vorel/catalog/codec.hpp>

#include <fmt/format.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {
namespace {

constexpr std::string_view crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int record_model_shift = 48;
constexpr std::uint64_t record_model_mask = 0x7FFF;
constexpr std::size_t record_digits = 13;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(char c) noexcept { return is_letter(c) || is_digit(c) || c == '_'; }

bool all_digits(std::string_view text) noexcept {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

Error declaration_error(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

KeyError not_canonical(std::string_view text, std::string_view expectation) {
  return KeyError{.kind = KeyError::Kind::message, .message = fmt::format("`{}` is not {}", text, expectation)};
}

// Reads digits as an unsigned magnitude; nothing on overflow.
std::optional<ir::UInt128> read_magnitude(std::string_view digits) noexcept {
  ir::UInt128 value = 0;
  for (const char c : digits) {
    const auto digit = ir::UInt128(c - '0');
    if (value > (~ir::UInt128(0) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Applies a sign to a magnitude; nothing when the result leaves the Int64 range.
std::optional<std::int64_t> signed_value(ir::UInt128 magnitude, bool negative) noexcept {
  constexpr ir::UInt128 max_positive = ir::UInt128(INT64_MAX);
  if (negative) {
    if (magnitude > max_positive + 1) return std::nullopt;
    return magnitude == max_positive + 1 ? INT64_MIN : -std::int64_t(magnitude);
  }
  if (magnitude > max_positive) return std::nullopt;
  return std::int64_t(magnitude);
}

std::string uint128_text(ir::UInt128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), char('0' + int(value % 10)));
    value /= 10;
  }
  return digits;
}

std::uint16_t model_of(std::uint64_t bits) noexcept {
  return std::uint16_t((bits >> record_model_shift) & record_model_mask);
}

[[nodiscard]] std::expected<ir::Value, KeyError> parse_decimal_key(StoredType stored, std::string_view text) {
  if (stored == StoredType::int64) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    if (!all_digits(digits) || (digits.size() > 1 && digits[0] == '0') || (negative && digits == "0")) {
      return std::unexpected(not_canonical(text, "an integer in canonical decimal form"));
    }
    const auto magnitude = read_magnitude(digits);
    const auto value = magnitude ? signed_value(*magnitude, negative) : std::nullopt;
    if (!value) return std::unexpected(not_canonical(text, "within the range of an Int64"));
    return ir::Value::int64(*value);
  }
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) {
    return std::unexpected(not_canonical(text, "an unsigned integer in canonical decimal form"));
  }
  const auto value = read_magnitude(text);
  if (!value) return std::unexpected(not_canonical(text, "within the range of a UInt128"));
  return ir::Value::uint128(*value);
}

[[nodiscard]] std::expected<ir::Value, KeyError> parse_padded_key(StoredType stored, std::uint8_t width, std::string_view text) {
  const bool negative = stored == StoredType::int64 && text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.size() != width || !all_digits(digits)) {
    return std::unexpected(not_canonical(text, fmt::format("exactly {} digits", width)));
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (negative && digits == "0") return std::unexpected(not_canonical(text, "zero in canonical form (zero has no sign)"));
  const auto out_of_range = [&] {
    return not_canonical(text, fmt::format("within the range of a {}", stored_type_name(stored)));
  };
  const auto magnitude = read_magnitude(digits);
  if (!magnitude) return std::unexpected(out_of_range());
  if (stored == StoredType::uint128) return ir::Value::uint128(*magnitude);
  const auto value = signed_value(*magnitude, negative);
  if (!value) return std::unexpected(out_of_range());
  return ir::Value::int64(*value);
}

[[nodiscard]] std::expected<ir::Value, KeyError> parse_global_id_key(const GlobalIdForm& form, std::string_view text) {
  const auto bytes = base64url_decode(text);
  if (!bytes) return std::unexpected(not_canonical(text, "a global id (unpadded base64url)"));
  if (bytes->size() < 8) return std::unexpected(not_canonical(text, "a global id"));
  const std::string_view tag = form.tag();
  if (bytes->size() != tag.size() + 8 || !std::string_view(*bytes).starts_with(tag)) {
    return std::unexpected(KeyError{.kind = KeyError::Kind::another_tag, .tag = *ShortName::from(tag)});
  }
  std::uint64_t bits = 0;
  for (std::size_t i = tag.size(); i < bytes->size(); ++i) bits = bits << 8 | static_cast<unsigned char>((*bytes)[i]);
  return ir::Value::int64(static_cast<std::int64_t>(bits));
}

[[nodiscard]] std::expected<ir::Value, KeyError> parse_record_id_key(const RecordEncoding& encoding, std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::unexpected(not_canonical(text, "a canonical record id"));
  const std::string_view code = text.substr(dash + 1);
  if (code.size() != record_digits) return std::unexpected(not_canonical(text, "a canonical record id"));
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const std::size_t digit = crockford.find(c);
    if (digit == std::string_view::npos || (i == 0 && digit > 7)) {
      return std::unexpected(not_canonical(text, "a canonical record id"));
    }
    bits = i == 0 ? digit : (bits << 5 | digit);
  }
  const auto value = static_cast<std::int64_t>(bits);
  // Only the exact text this value formats to is accepted: same key, upper-case letters.
  if (format_record_id(encoding, value) != text) return std::unexpected(not_canonical(text, "a canonical record id"));
  if (model_of(bits) != encoding.model().value) {
    return std::unexpected(KeyError{.kind = KeyError::Kind::another_model, .model = encoding.model()});
  }
  return ir::Value::int64(value);
}

[[nodiscard]] Result<std::uint8_t> parse_width(std::string_view spec, std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto refuse = [&] { return std::unexpected(declaration_error(fmt::format("encoding `{}`: the width is a number", spec))); };
  if (!all_digits(text)) return refuse();
  const auto value = read_magnitude(text);
  if (!value || *value > 255) return refuse();
  return std::uint8_t(*value);
}

}  // namespace

std::string_view stored_type_name(StoredType stored) noexcept {
  return stored == StoredType::int64 ? "Int64" : "UInt128";
}

std::string KeyError::text() const {
  switch (kind) {
    case Kind::message: return message;
    case Kind::another_tag: return fmt::format("the global id is not an id of `{}`", tag.view());
    case Kind::another_model: return fmt::format("the record id is not an id of model {}", model.value);
  }
  return message;
}

Result<RecordEncoding> RecordEncoding::make(std::uint16_t model, std::string_view key) {
  if (model & 0x8000) {
    return std::unexpected(declaration_error(fmt::format("model id {} is outside the 15-bit field (0..={})", model, 32767)));
  }
  if (model == 0 || model > max_record_model) {
    return std::unexpected(declaration_error(fmt::format("recordId model must be in 1..={}", max_record_model)));
  }
  if (key.empty()) return std::unexpected(declaration_error("a model key is not empty"));
  if (key.size() > ShortName::capacity) {
    return std::unexpected(
        declaration_error(fmt::format("a model key is 1..={} characters, got {}", ShortName::capacity, key.size())));
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (is_name_char(key[i])) continue;
    // Name the whole character, which may take several bytes.
    std::size_t end = i + 1;
    if (static_cast<unsigned char>(key[i]) >= 0xC0) {
      while (end < key.size() && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) ++end;
    }
    return std::unexpected(declaration_error(fmt::format(
        "`{}` at position {} is not allowed in a model key (A-Z, a-z, 0-9, _)", key.substr(i, end - i), i)));
  }
  return RecordEncoding(ModelId{model}, *ShortName::from(key));
}

Result<GlobalIdForm> GlobalIdForm::make(std::string_view tag) {
  bool valid = !tag.empty() && tag.size() <= ShortName::capacity && is_letter(tag[0]);
  for (const char c : tag) valid = valid && is_name_char(c);
  if (!valid) {
    return std::unexpected(declaration_error(
        fmt::format("global id tag `{}`: 1 to {} letters, digits or `_`, starting with a letter", tag, ShortName::capacity)));
  }
  return GlobalIdForm(*ShortName::from(tag));
}

Result<Codec> Codec::make(StoredType stored, CodecForm form) {
  if (const auto* padded = std::get_if<PaddedForm>(&form)) {
    const unsigned minimum = stored == StoredType::int64 ? 19 : 39;
    if (padded->width < minimum || padded->width > 64) {
      return std::unexpected(declaration_error(fmt::format("padded width {}: a {} needs {} to 64 digits", padded->width,
                                                           stored_type_name(stored), minimum)));
    }
  }
  if (stored == StoredType::uint128 && std::holds_alternative<GlobalIdForm>(form)) {
    return std::unexpected(declaration_error("a global id holds an Int64, not a UInt128"));
  }
  if (stored == StoredType::uint128 && std::holds_alternative<RecordEncoding>(form)) {
    return std::unexpected(declaration_error("a record id holds an Int64, not a UInt128"));
  }
  return Codec(stored, form);
}

Result<Codec> Codec::parse_spec(StoredType stored, std::string_view text) {
  const auto unknown = [&] {
    return std::unexpected(declaration_error(fmt::format(
        "unknown encoding `{}`: decimal, {{padded: N}}, {{globalId: Tag}} or {{recordId: {{model: N, key: Key}}}}", text)));
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (text != "decimal") return unknown();
    return make(stored, DecimalForm{});
  }
  const std::string_view head = text.substr(0, colon), rest = text.substr(colon + 1);
  if (head == "padded") {
    const auto width = parse_width(text, rest);
    if (!width) return std::unexpected(width.error());
    return make(stored, PaddedForm{*width});
  }
  if (head == "globalId") {
    auto form = GlobalIdForm::make(rest);
    if (!form) return std::unexpected(std::move(form.error()));
    return make(stored, *form);
  }
  if (head == "recordId") {
    const std::size_t second = rest.find(':');
    if (second == std::string_view::npos) return std::unexpected(declaration_error("recordId requires a model number and key"));
    const auto model = parse_u16(rest.substr(0, second));
    if (!model) return std::unexpected(declaration_error("recordId model must be a number"));
    auto encoding = RecordEncoding::make(*model, rest.substr(second + 1));
    if (!encoding) return std::unexpected(std::move(encoding.error()));
    return make(stored, *encoding);
  }
  return unknown();
}

std::expected<ir::Value, KeyError> Codec::parse_key(std::string_view text) const {
  return std::visit(
      [&](const auto& form) -> std::expected<ir::Value, KeyError> {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, DecimalForm>) {
          return parse_decimal_key(stored_, text);
        } else if constexpr (std::is_same_v<Form, PaddedForm>) {
          return parse_padded_key(stored_, form.width, text);
        } else if constexpr (std::is_same_v<Form, GlobalIdForm>) {
          return parse_global_id_key(form, text);
        } else {
          return parse_record_id_key(form, text);
        }
      },
      form_);
}

Result<std::string> Codec::format(const ir::Value& value) const {
  const auto* int64 = value.get_if<std::int64_t>();
  const auto* uint128 = value.get_if<ir::UInt128Value>();
  if ((stored_ == StoredType::int64 && !int64) || (stored_ == StoredType::uint128 && !uint128)) {
    return std::unexpected(Error{ErrorCode::unformattable_value,
                                 fmt::format("a {} field holds {}", stored_type_name(stored_), value.ir_type().text())});
  }
  if (std::holds_alternative<DecimalForm>(form_)) {
    return int64 ? fmt::format("{}", *int64) : uint128_text(uint128->value);
  }
  if (const auto* padded = std::get_if<PaddedForm>(&form_)) {
    if (uint128) {
      const std::string digits = uint128_text(uint128->value);
      return std::string(padded->width - digits.size(), '0') + digits;
    }
    const bool negative = *int64 < 0;
    const std::string digits = uint128_text(negative ? ir::UInt128(-(*int64 + 1)) + 1 : ir::UInt128(*int64));
    return (negative ? "-" : "") + std::string(padded->width - digits.size(), '0') + digits;
  }
  if (const auto* global = std::get_if<GlobalIdForm>(&form_)) {
    std::string bytes(global->tag());
    const auto bits = static_cast<std::uint64_t>(*int64);
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
    return base64url_encode(bytes);
  }
  const auto& encoding = std::get<RecordEncoding>(form_);
  if (*int64 < 0) {
    return std::unexpected(
        Error{ErrorCode::unformattable_value, fmt::format("record id {} is negative; the top bit is reserved", *int64)});
  }
  if (const auto model = model_of(std::uint64_t(*int64)); model != encoding.model().value) {
    return std::unexpected(Error{ErrorCode::unformattable_value,
                                 fmt::format("stored record id belongs to model {}, expected {}", model, encoding.model().value)});
  }
  return format_record_id(encoding, *int64);
}

std::string Codec::type_name() const {
  return std::visit(
      [&](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, DecimalForm>) {
          return fmt::format("{}Text", stored_type_name(stored_));
        } else if constexpr (std::is_same_v<Form, PaddedForm>) {
          return fmt::format("{}Padded{}", stored_type_name(stored_), form.width);
        } else if constexpr (std::is_same_v<Form, GlobalIdForm>) {
          return fmt::format("GlobalId_{}", form.tag());
        } else {
          return fmt::format("RecordId_{}_{}", form.model().value, form.key());
        }
      },
      form_);
}

std::string format_record_id(const RecordEncoding& encoding, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  std::string text(encoding.key());
  text += '-';
  text += crockford[(bits >> 60) & 0xF];
  for (int shift = 55; shift >= 0; shift -= 5) text += crockford[(bits >> shift) & 31];
  return text;
}

std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    value = value * 10 + std::uint32_t(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return std::uint16_t(value);
}

}  // namespace vorel::catalog
