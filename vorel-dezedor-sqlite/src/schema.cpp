#include <vorel/sqlite/schema.hpp>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/sqlite/bind.hpp>

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;

bool stores_uint128(const backend::TableColumn& column) {
  return column.type && column.type->kind == EdmKind::encoded && column.type->codec &&
         column.type->codec->stored() == catalog::StoredType::uint128;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

// The shortest text that reads back to the same double, always with a fraction or an exponent.
std::string real_literal(double v) {
  if (std::isinf(v)) return v > 0 ? "9e999" : "-9e999";
  char buffer[64];
  const double magnitude = std::fabs(v);
  const bool exponent = magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4);
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, end);
  if (!exponent && text.find('.') == std::string::npos) text += ".0";
  if (exponent) {
    // "1e+16" is written "1e16"; the mantissa keeps no needless zeros.
    if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
  }
  return text;
}

std::expected<std::string, std::string> stored_literal(const SqliteValue& stored) {
  if (std::holds_alternative<std::monostate>(stored)) return std::string("NULL");
  if (const auto* i = std::get_if<std::int64_t>(&stored)) return fmt::format("{}", *i);
  if (const auto* d = std::get_if<double>(&stored)) return real_literal(*d);
  if (const auto* t = std::get_if<std::string>(&stored)) {
    if (t->find('\0') != std::string::npos) return fmt::format("CAST(X'{}' AS TEXT)", hex(*t));
    std::string out = "'";
    for (const char c : *t) {
      out.push_back(c);
      if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
  }
  return fmt::format("X'{}'", hex(std::get<Blob>(stored).bytes));
}

// A decimal column's value as its mantissa at the declared scale; nothing for other columns.
std::optional<std::expected<ir::Value, std::string>> decimal_column_value(const backend::TableColumn& column,
                                                                          const ir::Value& value) {
  if (!column.type || column.type->kind != EdmKind::decimal || value.is_null()) return std::nullopt;
  ir::Decimal decimal;
  if (const auto* d = value.get_if<ir::Decimal>()) {
    decimal = *d;
  } else if (const auto* i = value.get_if<std::int64_t>()) {
    decimal = ir::Decimal{*i < 0 ? ir::UInt128(-(*i + 1)) + 1 : ir::UInt128(*i), 0, *i < 0};
  } else {
    return std::unexpected(fmt::format("SQLite decimal `{}` requires an exact decimal value", column.name));
  }
  const auto p = column.type->precision;
  const auto s = column.type->scale;
  if (!p || !s || *p < 1 || *p > 18 || *s > *p) {
    return std::unexpected(
        fmt::format("SQLite field `{}` needs explicit decimal precision 1..=18 and scale 0..=precision", column.name));
  }
  auto fitted = ir::fit_decimal_exact(decimal, *p, *s);
  if (!fitted) {
    return std::unexpected(fmt::format("{} does not fit Decimal({}, {})", ir::decimal_text(decimal),
                                       static_cast<unsigned>(*p), static_cast<unsigned>(*s)));
  }
  auto mantissa = decimal_mantissa_at_scale(*fitted, *s);
  if (!mantissa) return std::unexpected(mantissa.error().text());
  return *mantissa;
}

}  // namespace

std::string SqliteSchemaDialect::quote_ident(std::string_view identifier) const {
  std::string out = "\"";
  for (const char c : identifier) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> SqliteSchemaDialect::create_schema(std::string_view) const { return std::nullopt; }

std::string SqliteSchemaDialect::insert_rows(std::string_view table, std::span<const std::string> columns,
                                             std::span<const std::string> rows) const {
  return fmt::format("INSERT INTO {} ({}) VALUES {}", table, fmt::join(columns, ", "), fmt::join(rows, ", "));
}

// An INTEGER primary key is the table's rowid, which SQLite fills when an insert gives none.
std::string SqliteSchemaDialect::generated_clause(const backend::TableDecl&, std::string_view) const { return {}; }
std::string SqliteSchemaDialect::generated_suffix() const { return {}; }
std::string SqliteSchemaDialect::table_suffix() const { return " STRICT"; }
std::string SqliteSchemaDialect::placeholder(std::size_t n) const { return fmt::format("?{}", n); }

std::string SqliteSchemaDialect::sql_type(const backend::TableColumn& column) const {
  if (!column.type) return "TEXT";
  switch (column.type->kind) {
    case EdmKind::boolean:
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
    case EdmKind::decimal:
    case EdmKind::duration: return "INTEGER";
    case EdmKind::single:
    case EdmKind::double_: return "REAL";
    case EdmKind::binary: return "BLOB";
    case EdmKind::encoded: return stores_uint128(column) ? "TEXT" : "INTEGER";
    case EdmKind::string:
    case EdmKind::date:
    case EdmKind::time_of_day:
    case EdmKind::date_time_offset:
    case EdmKind::guid: return "TEXT";
  }
  return "TEXT";
}

std::string SqliteSchemaDialect::column_type(const backend::TableColumn& column) const {
  std::string out = sql_type(column);
  if (column.type && column.type->kind == EdmKind::string) {
    out += " COLLATE " + column.collation.value_or("BINARY");
  }
  const std::string name = quote_ident(column.name);
  auto between = [&](std::int64_t low, std::int64_t high) {
    out += fmt::format(" CHECK ({} BETWEEN {} AND {})", name, low, high);
  };
  if (stores_uint128(column)) {
    out += fmt::format(
        " CHECK (typeof({0}) = 'text' AND length({0}) = 39 AND {0} NOT GLOB '*[^0-9]*' AND {0} COLLATE BINARY <= "
        "'340282366920938463463374607431768211455' OR {0} IS NULL)",
        name);
  } else if (column.type) {
    switch (column.type->kind) {
      case EdmKind::byte: between(0, 255); break;
      case EdmKind::sbyte: between(-128, 127); break;
      case EdmKind::int16: between(-32768, 32767); break;
      case EdmKind::int32: between(-2147483648LL, 2147483647LL); break;
      case EdmKind::decimal:
        if (column.type->precision && *column.type->precision >= 1 && *column.type->precision <= 18) {
          std::int64_t bound = 1;
          for (std::uint8_t i = 0; i < *column.type->precision; ++i) bound *= 10;
          between(-(bound - 1), bound - 1);
        }
        break;
      default: break;
    }
  }
  return out;
}

std::expected<std::string, std::string> SqliteSchemaDialect::literal(const ir::Value& value) const {
  auto stored = bind_sqlite_value(value);
  if (!stored) return std::unexpected(stored.error().text());
  return stored_literal(*stored);
}

std::expected<std::string, std::string> SqliteSchemaDialect::column_literal(const backend::TableColumn& column,
                                                                            const ir::Value& value) const {
  if (auto decimal = decimal_column_value(column, value)) {
    if (!*decimal) return std::unexpected(std::move(decimal->error()));
    return literal(**decimal);
  }
  return literal(value);
}

backend::ColumnFacets SqliteSchemaDialect::stored_type(const backend::TableColumn& column) const {
  backend::ColumnFacets facets = SchemaDialect::stored_type(column);
  if (column.type && (column.type->kind == EdmKind::time_of_day || column.type->kind == EdmKind::date_time_offset)) {
    facets.fraction_digits = std::min<std::uint32_t>(facets.fraction_digits.value_or(6), 6);
  }
  return facets;
}

std::expected<ir::Value, std::string> SqliteSchemaDialect::seed_param(const backend::TableColumn& column,
                                                                      const ir::Value& value) const {
  if (auto decimal = decimal_column_value(column, value)) return std::move(*decimal);
  return value;
}

}  // namespace vorel::sqlite
