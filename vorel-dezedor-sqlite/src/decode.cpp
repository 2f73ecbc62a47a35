#include <vorel/sqlite/decode.hpp>

#include <cmath>

#include <fmt/format.h>

#include <vorel/sql/decode.hpp>
#include <vorel/sqlite/bind.hpp>

namespace vorel::sqlite {
namespace {

using Result = std::expected<ir::Value, ir::ExecError>;
constexpr std::string_view column_storage_remedy = "declare the property with the column's storage";

ir::ExecError evaluation(std::string text) { return ir::ExecError::Evaluation{ir::SharedText(text)}; }

// The value as a message quotes it.
std::string quoted(const StoredValue& stored) {
  if (const auto* i = std::get_if<std::int64_t>(&stored)) return fmt::format("{}", *i);
  if (const auto* d = std::get_if<double>(&stored)) {
    if (std::isfinite(*d) && std::trunc(*d) == *d) return fmt::format("{:.0f}", *d);
    return fmt::format("{}", *d);
  }
  if (const auto* t = std::get_if<StoredText>(&stored)) return std::string(t->bytes);
  if (const auto* b = std::get_if<StoredBlob>(&stored)) return fmt::format("a {}-byte BLOB", b->bytes.size());
  return "NULL";
}

ir::ExecError value_error(const StoredValue& stored, std::string_view message, std::string_view remedy) {
  return evaluation(sql::format_value_error(quoted(stored), message, remedy));
}

ir::ExecError text_value_error(std::string_view text, std::string_view message, std::string_view remedy) {
  return evaluation(sql::format_value_error(text, message, remedy));
}

std::expected<std::int64_t, ir::ExecError> read_integer(const StoredValue& stored, const ir::IrType& type) {
  if (const auto* i = std::get_if<std::int64_t>(&stored)) return *i;
  if (std::holds_alternative<double>(stored)) {
    return std::unexpected(value_error(stored,
                                       "is a REAL where an integer is stored (SQLite turns an integer overflow into a REAL)",
                                       "widen the property to Edm.Double, or keep the arithmetic within 64 bits"));
  }
  return std::unexpected(
      value_error(stored, fmt::format("is not INTEGER, which {} is stored as", type.text()), column_storage_remedy));
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr std::uint32_t min_by_length[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_by_length[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

std::string replace_invalid(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(s[i]);
      continue;
    }
    std::size_t len = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (len != 0 && i + len <= s.size() && valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len - 1;
    } else {
      out += "\xef\xbf\xbd";
    }
  }
  return out;
}

std::expected<std::string_view, ir::ExecError> read_text(const StoredValue& stored, const ir::IrType& type) {
  if (const auto* t = std::get_if<StoredText>(&stored)) {
    if (valid_utf8(t->bytes)) return t->bytes;
    return std::unexpected(text_value_error(replace_invalid(t->bytes), "is not valid UTF-8",
                                            "store the column as UTF-8 text, or declare the property Edm.Binary"));
  }
  return std::unexpected(
      value_error(stored, fmt::format("is not TEXT, which {} is stored as", type.text()), column_storage_remedy));
}

Result read_decimal(const StoredValue& stored, const ir::IrType& type) {
  const ir::ScalarType& scalar = type.scalar;
  if (const auto* t = std::get_if<StoredText>(&stored)) {
    auto parsed = sql::parse_decimal_text(t->bytes);
    if (!parsed) {
      return std::unexpected(value_error(stored, "is not a decimal with at most 28 significant digits and 28 places",
                                         "a decimal property holds at most Precision 28; correct or narrow the data"));
    }
    return ir::Value::decimal(*parsed);
  }
  if (!scalar.scale) return std::unexpected(evaluation("SQLite decimal result needs precision and scale"));
  const std::uint8_t s = *scalar.scale;
  if (!scalar.precision) {
    auto m = read_integer(stored, type);
    if (!m) return std::unexpected(std::move(m.error()));
    if (s > ir::max_decimal_scale) {
      return std::unexpected(value_error(stored, "is outside the decimal range at its scale", "narrow the computation's scale"));
    }
    const bool negative = *m < 0;
    const ir::UInt128 magnitude = negative ? ir::UInt128(-(*m + 1)) + 1 : ir::UInt128(*m);
    return ir::Value::decimal(ir::Decimal{magnitude, s, negative && magnitude != 0});
  }
  const std::uint8_t p = *scalar.precision;
  if (p < 1 || p > 18 || s > p) {
    return std::unexpected(
        evaluation("SQLite field `decimal` needs explicit decimal precision 1..=18 and scale 0..=precision"));
  }
  auto m = read_integer(stored, type);
  if (!m) return std::unexpected(std::move(m.error()));
  const bool negative = *m < 0;
  const ir::UInt128 magnitude = negative ? ir::UInt128(-(*m + 1)) + 1 : ir::UInt128(*m);
  int digits = 1;
  for (ir::UInt128 rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  if (digits > p) {
    return std::unexpected(value_error(stored,
                                       fmt::format("(scale {}) exceeds the declared Precision {}", static_cast<unsigned>(s),
                                                   static_cast<unsigned>(p)),
                                       "widen the property's Precision, or correct the data"));
  }
  return ir::Value::decimal(ir::Decimal{magnitude, s, negative && magnitude != 0});
}

// Reads a temporal or GUID text leniently, then demands the canonical form of what was read.
Result read_canonical(std::string_view text, const ir::ScalarType& scalar, std::string_view message,
                      std::string_view remedy) {
  std::optional<ir::Value> parsed;
  if (scalar.kind == ir::ScalarKind::date_time_offset) {
    // The shared reader takes the database's "date time+offset" form; an RFC 3339 "T" and "Z"
    // are put into that form first, and the canonical check below still sees the stored text.
    std::string spaced(text);
    if (spaced.size() > 10 && (spaced[10] == 'T' || spaced[10] == 't')) spaced[10] = ' ';
    if (!spaced.empty() && (spaced.back() == 'Z' || spaced.back() == 'z')) spaced.replace(spaced.size() - 1, 1, "+00:00");
    parsed = sql::parse_text_scalar(scalar, spaced);
  } else {
    parsed = sql::parse_text_scalar(scalar, text);
  }
  if (parsed) {
    std::optional<std::string> canonical;
    if (const auto* d = parsed->get_if<ir::Date>()) {
      if (auto t = format_sqlite_date(*d)) canonical = *t;
    } else if (const auto* tm = parsed->get_if<ir::TimeOfDay>()) {
      if (auto t = format_sqlite_time(*tm)) canonical = *t;
    } else if (const auto* dt = parsed->get_if<ir::DateTimeOffset>()) {
      if (auto t = format_sqlite_datetime(*dt)) canonical = *t;
    } else if (parsed->get_if<ir::Guid>()) {
      if (auto bound = bind_sqlite_value(*parsed)) canonical = std::get<std::string>(*bound);
    }
    if (canonical && *canonical == text) {
      if (auto* dt = parsed->get_if<ir::DateTimeOffset>()) {
        ir::DateTimeOffset utc = *dt;
        utc.offset_seconds = 0;
        return ir::Value(ir::Value::Storage(utc));
      }
      return *parsed;
    }
  }
  return std::unexpected(text_value_error(text, message, remedy));
}

// A minimal reader of the JSON arrays collections are stored as: scalars only.
struct JsonCursor {
  std::string_view s;
  std::size_t i = 0;
  void skip_ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
};

struct JsonElement {
  enum class Kind : std::uint8_t { null, boolean, number, string, other } kind = Kind::other;
  std::string_view raw;
  std::string text;  // a string's decoded content
  bool flag = false;
};

bool read_json_string(JsonCursor& c, std::string& out) {
  ++c.i;  // opening quote
  while (c.i < c.s.size()) {
    const char ch = c.s[c.i++];
    if (ch == '"') return true;
    if (static_cast<unsigned char>(ch) < 0x20) return false;
    if (ch != '\\') {
      out.push_back(ch);
      continue;
    }
    if (c.i >= c.s.size()) return false;
    const char e = c.s[c.i++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          if (c.i + 4 > c.s.size()) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = c.s[c.i++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= h - '0';
            else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
            else return false;
          }
          return true;
        };
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xd800 && cp <= 0xdbff) {
          std::uint32_t low = 0;
          if (c.i + 2 > c.s.size() || c.s[c.i] != '\\' || c.s[c.i + 1] != 'u') return false;
          c.i += 2;
          if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
          return false;
        }
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
          out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
          out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
          out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Skips one nested array or object, balancing brackets outside strings.
bool skip_nested(JsonCursor& c) {
  int depth = 0;
  std::string ignored;
  while (c.i < c.s.size()) {
    const char ch = c.s[c.i];
    if (ch == '"') {
      if (!read_json_string(c, ignored)) return false;
      continue;
    }
    ++c.i;
    if (ch == '[' || ch == '{') ++depth;
    if (ch == ']' || ch == '}') {
      if (--depth == 0) return true;
    }
  }
  return false;
}

bool read_element(JsonCursor& c, JsonElement& e) {
  const std::size_t start = c.i;
  if (c.i >= c.s.size()) return false;
  const char ch = c.s[c.i];
  auto word = [&](std::string_view w) {
    if (c.s.substr(c.i, w.size()) != w) return false;
    c.i += w.size();
    return true;
  };
  if (ch == '"') {
    e.kind = JsonElement::Kind::string;
    if (!read_json_string(c, e.text)) return false;
  } else if (ch == 'n') {
    if (!word("null")) return false;
    e.kind = JsonElement::Kind::null;
  } else if (ch == 't' || ch == 'f') {
    e.flag = ch == 't';
    if (!word(e.flag ? "true" : "false")) return false;
    e.kind = JsonElement::Kind::boolean;
  } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
    std::size_t j = c.i;
    if (c.s[j] == '-') ++j;
    const std::size_t digits_start = j;
    while (j < c.s.size() && c.s[j] >= '0' && c.s[j] <= '9') ++j;
    if (j == digits_start) return false;
    if (j < c.s.size() && c.s[j] == '.') {
      ++j;
      const std::size_t f = j;
      while (j < c.s.size() && c.s[j] >= '0' && c.s[j] <= '9') ++j;
      if (j == f) return false;
    }
    if (j < c.s.size() && (c.s[j] == 'e' || c.s[j] == 'E')) {
      ++j;
      if (j < c.s.size() && (c.s[j] == '+' || c.s[j] == '-')) ++j;
      const std::size_t f = j;
      while (j < c.s.size() && c.s[j] >= '0' && c.s[j] <= '9') ++j;
      if (j == f) return false;
    }
    c.i = j;
    e.kind = JsonElement::Kind::number;
  } else if (ch == '[' || ch == '{') {
    if (!skip_nested(c)) return false;
    e.kind = JsonElement::Kind::other;
  } else {
    return false;
  }
  e.raw = c.s.substr(start, c.i - start);
  return true;
}

Result read_collection(const StoredValue& stored, const ir::IrType& type) {
  auto text = read_text(stored, type);
  if (!text) return std::unexpected(std::move(text.error()));
  const ir::ScalarType& element = type.scalar;
  auto not_array = [&] {
    return text_value_error(*text, "is not a JSON array", "correct the data or declare the property with the column's storage");
  };
  JsonCursor c{*text};
  c.skip_ws();
  if (c.i >= c.s.size() || c.s[c.i] != '[') return std::unexpected(not_array());
  ++c.i;
  std::vector<JsonElement> elements;
  c.skip_ws();
  if (c.i < c.s.size() && c.s[c.i] == ']') {
    ++c.i;
  } else {
    for (;;) {
      c.skip_ws();
      JsonElement e;
      if (!read_element(c, e)) return std::unexpected(not_array());
      elements.push_back(std::move(e));
      c.skip_ws();
      if (c.i < c.s.size() && c.s[c.i] == ',') {
        ++c.i;
        continue;
      }
      if (c.i < c.s.size() && c.s[c.i] == ']') {
        ++c.i;
        break;
      }
      return std::unexpected(not_array());
    }
  }
  c.skip_ws();
  if (c.i != c.s.size()) return std::unexpected(not_array());

  std::vector<ir::Value> items;
  items.reserve(elements.size());
  for (const JsonElement& e : elements) {
    using K = JsonElement::Kind;
    if (e.kind == K::null) {
      items.push_back(ir::Value::null());
    } else if (e.kind == K::boolean && element.kind == ir::ScalarKind::boolean) {
      items.push_back(ir::Value::boolean(e.flag));
    } else if (e.kind == K::number && element.kind == ir::ScalarKind::int64) {
      auto parsed = sql::parse_text_scalar(ir::ScalarType::of(ir::ScalarKind::int64), e.raw);
      const bool plain = e.raw.find_first_of(".eE+") == std::string_view::npos;
      if (!parsed || !plain) {
        return std::unexpected(text_value_error(e.raw, "is not an integer within 64 bits", "widen the element to Edm.Decimal"));
      }
      items.push_back(std::move(*parsed));
    } else if (e.kind == K::string && element.kind == ir::ScalarKind::string) {
      items.push_back(ir::Value::string(std::string_view(e.text)));
    } else {
      return std::unexpected(text_value_error(e.raw, fmt::format("is not a {} element", element.text()),
                                              "correct the data or declare the element type"));
    }
  }
  auto collection = ir::CollectionValue::make(element, std::move(items));
  if (!collection) return std::unexpected(evaluation(collection.error().text()));
  return ir::Value(ir::Value::Storage(std::move(*collection)));
}

Result read_scalar(const StoredValue& stored, const ir::IrType& type) {
  using K = ir::ScalarKind;
  const ir::ScalarType& scalar = type.scalar;
  switch (scalar.kind) {
    case K::boolean: {
      auto i = read_integer(stored, type);
      if (!i) return std::unexpected(std::move(i.error()));
      if (*i != 0 && *i != 1) {
        return std::unexpected(value_error(stored, "is not 0 or 1", "correct the data or declare the property Edm.Int64"));
      }
      return ir::Value::boolean(*i == 1);
    }
    case K::int64: {
      auto i = read_integer(stored, type);
      if (!i) return std::unexpected(std::move(i.error()));
      return ir::Value::int64(*i);
    }
    case K::enum_: {
      auto i = read_integer(stored, type);
      if (!i) return std::unexpected(std::move(i.error()));
      return ir::Value::enumeration(scalar.enum_name, *i);
    }
    case K::duration: {
      auto i = read_integer(stored, type);
      if (!i) return std::unexpected(std::move(i.error()));
      constexpr std::int64_t billion = 1'000'000'000;
      std::int64_t seconds = *i / billion;
      std::int64_t nanos = *i % billion;
      if (nanos < 0) {
        nanos += billion;
        seconds -= 1;
      }
      return ir::Value(ir::Value::Storage(ir::Duration{seconds, static_cast<std::uint32_t>(nanos)}));
    }
    case K::uint128: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      constexpr std::string_view remedy = "store uint128 as 39 padded digits";
      auto parsed = sql::parse_uint128_text(*text);
      const bool digits_only = !text->empty() && text->find_first_not_of("0123456789") == std::string_view::npos;
      if (!parsed || !digits_only) {
        return std::unexpected(text_value_error(*text, "is not a decimal text from 0 to 2^128-1", remedy));
      }
      if (text->size() != 39) return std::unexpected(text_value_error(*text, "is not exactly 39 decimal digits", remedy));
      return ir::Value::uint128(*parsed);
    }
    case K::decimal: return read_decimal(stored, type);
    case K::double_: {
      if (const auto* d = std::get_if<double>(&stored)) return ir::Value::double_(*d);
      if (const auto* i = std::get_if<std::int64_t>(&stored)) {
        constexpr std::int64_t limit = std::int64_t{1} << 53;
        if (*i > limit || *i < -limit) {
          return std::unexpected(value_error(stored, "is an integer past 2^53, which a double cannot hold exactly",
                                             "declare the property Edm.Int64 or Edm.Decimal, or store a REAL"));
        }
        return ir::Value::double_(static_cast<double>(*i));
      }
      return std::unexpected(value_error(stored, "is not a REAL", column_storage_remedy));
    }
    case K::string: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return ir::Value::string(*text);
    }
    case K::json: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return ir::Value::json(ir::SharedText(*text));
    }
    case K::binary: {
      if (const auto* b = std::get_if<StoredBlob>(&stored)) return ir::Value::binary(ir::SharedText(b->bytes));
      return std::unexpected(value_error(stored, "is not a BLOB", column_storage_remedy));
    }
    case K::date: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return read_canonical(*text, scalar, "is not a date written YYYY-MM-DD, years 0001 to 9999",
                            "store dates in that form, or declare the property Edm.String");
    }
    case K::time_of_day: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return read_canonical(*text, scalar, "is not a time written HH:MM:SS.ffffff (microseconds, no leap second)",
                            "store times in that form, or declare the property Edm.String");
    }
    case K::date_time_offset: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return read_canonical(*text, scalar,
                            "is not a datetime (an instant) written YYYY-MM-DDTHH:MM:SS.ffffffZ (UTC, years 0001 to 9999)",
                            "store instants in that form, or declare the property Edm.String");
    }
    case K::guid: {
      auto text = read_text(stored, type);
      if (!text) return std::unexpected(std::move(text.error()));
      return read_canonical(*text, scalar, "is not lowercase hyphenated UUID text",
                            "store GUIDs in canonical form, or declare the property Edm.String");
    }
  }
  return std::unexpected(evaluation(fmt::format("SQLite cannot decode {}", type.text())));
}

}  // namespace

std::expected<ir::Value, ir::ExecError> decode_sqlite_value(const StoredValue& stored, const ir::IrType& type) {
  if (std::holds_alternative<std::monostate>(stored) || type.kind == ir::IrType::Kind::null) return ir::Value::null();
  if (type.kind == ir::IrType::Kind::scalar) return read_scalar(stored, type);
  if (type.kind == ir::IrType::Kind::collection && !type.struct_element) return read_collection(stored, type);
  return std::unexpected(evaluation(fmt::format("SQLite cannot decode {}", type.text())));
}

}  // namespace vorel::sqlite
