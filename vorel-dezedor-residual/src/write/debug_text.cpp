#include <vorel/residual/write_steps.hpp>

#include <cmath>

#include <fmt/format.h>

#include <vorel/platform/debug_quoted.hpp>

namespace vorel::residual {
namespace {

void append_quoted(std::string& out, std::string_view text) { out += platform::debug_quoted(text); }

std::string double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void append_list(std::string& out, const std::vector<ir::Value>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(values[i]);
  }
  out += ']';
}

}  // namespace

std::string debug_text(const ir::Value& value) {
  using K = ir::ValueKind;
  std::string out;
  switch (value.kind()) {
    case K::null: return "Null";
    case K::boolean: return fmt::format("Boolean({})", *value.get_if<bool>());
    case K::int64: return fmt::format("Int64({})", *value.get_if<std::int64_t>());
    case K::uint128: {
      ir::UInt128 number = value.get_if<ir::UInt128Value>()->value;
      std::string digits;
      do {
        digits.insert(digits.begin(), char('0' + int(number % 10)));
        number /= 10;
      } while (number != 0);
      return "UInt128(" + digits + ")";
    }
    case K::decimal: return "Decimal(" + ir::decimal_text(*value.get_if<ir::Decimal>()) + ")";
    case K::double_: return "Double(" + double_text(*value.get_if<double>()) + ")";
    case K::string:
      out = "String(";
      append_quoted(out, value.get_if<ir::StringValue>()->text.view());
      return out + ")";
    case K::json:
      out = "Json(";
      append_quoted(out, value.get_if<ir::JsonValue>()->text.view());
      return out + ")";
    case K::date: return "Date(" + value.plain_text().value_or("") + ")";
    case K::time_of_day: return "TimeOfDay(" + value.plain_text().value_or("") + ")";
    case K::date_time_offset: return "DateTimeOffset(" + value.plain_text().value_or("") + ")";
    case K::duration: {
      const auto& span = *value.get_if<ir::Duration>();
      return fmt::format("Duration({}s {}ns)", span.seconds, span.nanoseconds);
    }
    case K::guid: return "Guid(" + value.plain_text().value_or("") + ")";
    case K::binary: {
      out = "Binary([";
      const auto bytes = value.get_if<ir::BinaryValue>()->bytes.view();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(unsigned(static_cast<unsigned char>(bytes[i])));
      }
      return out + "])";
    }
    case K::enum_: {
      const auto& member = *value.get_if<ir::EnumValue>();
      out = "Enum(EnumValue { ty: ";
      append_quoted(out, member.type_name.view());
      return out + fmt::format(", value: {} }})", member.value);
    }
    case K::collection: {
      const auto& collection = *value.get_if<ir::CollectionValue>();
      out = "Collection(CollectionValue { element: " + collection.element.text() + ", items: ";
      append_list(out, collection.items);
      return out + " })";
    }
    case K::row:
      out = "Row(";
      append_list(out, value.get_if<ir::RowValue>()->fields);
      return out + ")";
    case K::rows: {
      out = "Rows([";
      const auto& rows = value.get_if<ir::RowsValue>()->rows;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ", ";
        append_list(out, rows[i]);
      }
      return out + "])";
    }
  }
  return out;
}

}  // namespace vorel::residual
