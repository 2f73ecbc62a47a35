// Leaf cells of nested rows written as cell objects: the dialect reads the text the JSON held.
#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include <vorel/sql/decode.hpp>
#include <vorel/sql/dialect.hpp>

#include "decode/signed_integer.hpp"
#include "dialect/dialect_common.hpp"

namespace vorel::sql {
namespace {

using Result = std::expected<ir::Value, ir::ExecError>;

ir::ExecError evaluation(std::string text) { return ir::ExecError::Evaluation{ir::SharedText(text)}; }


Result integer_or_error(const ir::ScalarType& scalar, std::string_view text, std::int64_t& out) {
  auto n = signed_integer(text);
  if (!n) return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
  out = *n;
  return ir::Value::null();
}

// Decimals are stored as their mantissa at the declared scale; a decimal text reads as written.
Result sqlite_decimal(const ir::ScalarType& scalar, std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos || !scalar.scale) {
    if (auto parsed = parse_decimal_text(text)) return ir::Value::decimal(*parsed);
    return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
  }
  std::int64_t m = 0;
  if (auto read = integer_or_error(scalar, text, m); !read) return read;
  const bool negative = m < 0;
  const ir::UInt128 magnitude = negative ? ir::UInt128(-(m + 1)) + 1 : ir::UInt128(m);
  if (scalar.precision) {
    unsigned digits = 1;
    for (ir::UInt128 rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
    if (digits > *scalar.precision) {
      return std::unexpected(evaluation(format_value_error(
          text, fmt::format("(scale {}) exceeds the declared Precision {}", unsigned(*scalar.scale), unsigned(*scalar.precision)),
          "widen the property's Precision, or correct the data")));
    }
  }
  return ir::Value::decimal(ir::Decimal{magnitude, *scalar.scale, negative && magnitude != 0});
}

// The JSON array a SQLite collection is stored as: scalars of the element's kind and nulls only.
class CollectionItems {
 public:
  explicit CollectionItems(const ir::ScalarType& element) : element_(element) {}

  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  std::vector<ir::Value> items;
  std::optional<std::string> refused;  // the element that is not of the element's kind
  bool not_array = false;              // the text is no array

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code& ec) {
    if (++depth_ == 1) return true;
    return refuse("[", ec);
  }
  // Every element event first checks that an array is open.
  bool outside(boost::json::error_code& ec) {
    if (depth_ != 0) return false;
    not_array = true;
    ec = boost::json::make_error_code(boost::json::error::exception);
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code&) {
    --depth_;
    return true;
  }
  bool on_object_begin(boost::json::error_code& ec) { return !outside(ec) && refuse("{", ec); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return true; }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    text_.append(s.data(), s.size());
    if (outside(ec)) return false;
    if (element_.kind != ir::ScalarKind::string) return refuse(fmt::format("\"{}\"", text_), ec);
    return add(ir::Value::string(text_), ec);
  }
  bool on_key_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t v, boost::json::string_view s, boost::json::error_code& ec) {
    text_.append(s.data(), s.size());
    if (outside(ec)) return false;
    if (element_.kind != ir::ScalarKind::int64) return refuse(text_, ec);
    return add(ir::Value::int64(v), ec);
  }
  bool on_uint64(std::uint64_t, boost::json::string_view s, boost::json::error_code& ec) {
    text_.append(s.data(), s.size());
    return !outside(ec) && refuse(text_, ec);
  }
  bool on_double(double, boost::json::string_view s, boost::json::error_code& ec) {
    text_.append(s.data(), s.size());
    return !outside(ec) && refuse(text_, ec);
  }
  bool on_bool(bool b, boost::json::error_code& ec) {
    if (outside(ec)) return false;
    if (element_.kind != ir::ScalarKind::boolean) return refuse(b ? "true" : "false", ec);
    return add(ir::Value::boolean(b), ec);
  }
  bool on_null(boost::json::error_code& ec) { return !outside(ec) && add(ir::Value(), ec); }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  bool add(ir::Value value, boost::json::error_code& ec) {
    text_.clear();
    if (depth_ != 1) return refuse(value.text(), ec);
    items.push_back(std::move(value));
    return true;
  }
  bool refuse(std::string text, boost::json::error_code& ec) {
    refused = std::move(text);
    ec = boost::json::make_error_code(boost::json::error::exception);
    return false;
  }

  const ir::ScalarType& element_;
  std::string text_;
  int depth_ = 0;
};

Result sqlite_collection(const ir::IrType& type, std::string_view text) {
  boost::json::basic_parser<CollectionItems> parser(boost::json::parse_options{}, type.scalar);
  boost::json::error_code ec;
  const auto used = parser.write_some(false, text.data(), text.size(), ec);
  auto& reader = parser.handler();
  if (reader.refused) {
    return std::unexpected(evaluation(format_value_error(*reader.refused, fmt::format("is not a {} element", type.scalar.text()),
                                                         "correct the data or declare the element type")));
  }
  if (ec || used != text.size()) {
    return std::unexpected(evaluation(format_value_error(
        text, "is not a JSON array", "correct the data or declare the property with the column's storage")));
  }
  auto collection = ir::CollectionValue::make(type.scalar, std::move(reader.items));
  if (!collection) return std::unexpected(evaluation(collection.error().text()));
  return ir::Value(ir::Value::Storage(std::move(*collection)));
}

}  // namespace

std::expected<ir::Value, ir::ExecError> Dialect::decode_nested_leaf(const ir::IrType&, std::string_view) const {
  return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("external nested leaf decode")});
}

namespace detail {

std::expected<ir::Value, ir::ExecError> sqlite_nested_leaf(const ir::IrType& type, std::string_view text) {
  using K = ir::ScalarKind;
  if (type.kind == ir::IrType::Kind::collection && !type.struct_element) return sqlite_collection(type, text);
  if (type.kind != ir::IrType::Kind::scalar) {
    auto value = decode_text_value(type, text);
    if (!value) return std::unexpected(to_exec_error(std::move(value.error())));
    return std::move(*value);
  }
  const auto& scalar = type.scalar;
  std::int64_t n = 0;
  switch (scalar.kind) {
    case K::boolean:
      if (text == "1") return ir::Value::boolean(true);
      if (text == "0") return ir::Value::boolean(false);
      return std::unexpected(evaluation(format_value_error(text, "is not 0 or 1", "correct the data or declare the property Edm.Int64")));
    case K::int64:
      if (auto read = integer_or_error(scalar, text, n); !read) return read;
      return ir::Value::int64(n);
    case K::enum_:
      if (auto read = integer_or_error(scalar, text, n); !read) return read;
      return ir::Value::enumeration(scalar.enum_name, n);
    case K::decimal: return sqlite_decimal(scalar, text);
    case K::binary: {
      auto bytes = decode_hex_bytes(text);
      if (!bytes) return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
      return ir::Value::binary(ir::SharedText(std::move(*bytes)));
    }
    case K::date_time_offset: {
      // Stored as "YYYY-MM-DDTHH:MM:SS.ffffffZ"; the text reader takes "date time+offset".
      std::string spaced(text);
      if (spaced.size() > 10 && spaced[10] == 'T') spaced[10] = ' ';
      if (!spaced.empty() && spaced.back() == 'Z') spaced.replace(spaced.size() - 1, 1, "+00:00");
      if (auto value = parse_text_scalar(scalar, spaced)) return std::move(*value);
      return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
    }
    default: break;
  }
  auto value = decode_text_scalar(scalar, text);
  if (!value) return std::unexpected(evaluation(std::move(value.error())));
  return std::move(*value);
}

}  // namespace detail

std::optional<std::int64_t> signed_integer(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = std::uint64_t(c - '0');
    if (magnitude > (std::uint64_t(INT64_MAX) + 1 - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > std::uint64_t(INT64_MAX)) return std::nullopt;
  return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

}  // namespace vorel::sql
