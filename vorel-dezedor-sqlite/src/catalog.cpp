#include <vorel/sqlite/catalog.hpp>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <sqlite3.h>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/sqlite/connection.hpp>

namespace vorel::sqlite {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool iequal(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// The rows of one statement, every column read as optional text (integers in decimal).
using TextRow = std::vector<std::optional<std::string>>;

std::expected<std::vector<TextRow>, std::string> text_rows(sqlite3* db, const char* sql,
                                                           std::optional<std::string_view> param) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db)));
  std::vector<TextRow> rows;
  std::optional<std::string> failure;
  if (param && sqlite3_bind_text64(stmt, 1, param->data(), param->size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    failure = sqlite3_errmsg(db);
  }
  while (!failure) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      failure = sqlite3_errmsg(db);
      break;
    }
    TextRow row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        row.emplace_back();
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  if (failure) return std::unexpected(std::move(*failure));
  return rows;
}

bool in_scope(const backend::IntrospectionScope& scope, std::string_view table) {
  if (!scope.tables) return true;
  return std::ranges::any_of(*scope.tables, [&](const auto& pair) { return pair.first.empty() && iequal(pair.second, table); });
}

std::string column_collation(sqlite3* db, const std::string& table, const std::string& column) {
  const char* collation = nullptr;
  if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), column.c_str(), nullptr, &collation, nullptr, nullptr,
                                    nullptr) != SQLITE_OK ||
      collation == nullptr) {
    return "BINARY";
  }
  return collation;
}

std::optional<std::int64_t> stored_integer(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<backend::IntrospectedCatalog, std::string> read_sqlite_catalog(SqliteConnection& connection,
                                                                              const backend::IntrospectionScope& scope) {
  sqlite3* db = connection.handle();
  backend::IntrospectedCatalog catalog;
  catalog.case_insensitive = true;
  auto tables = text_rows(db,
                          "SELECT name,type FROM sqlite_schema WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name",
                          std::nullopt);
  if (!tables) return std::unexpected(std::move(tables.error()));
  for (const TextRow& table_row : *tables) {
    const std::string name = table_row[0].value_or("");
    if (!in_scope(scope, name)) continue;
    auto columns = text_rows(
        db, R"(SELECT name,type,"notnull",dflt_value,pk,hidden FROM pragma_table_xinfo(?1) ORDER BY cid)", name);
    if (!columns) return std::unexpected(std::move(columns.error()));
    backend::IntrospectedTable table;
    std::vector<std::pair<int, std::string>> key;
    for (const TextRow& c : *columns) {
      backend::IntrospectedColumn column;
      column.name = c[0].value_or("");
      column.data_type = c[1].value_or("");
      const int pk = std::stoi(c[4].value_or("0"));
      column.nullable = c[2].value_or("0") == "0" && pk == 0;
      column.default_text = c[3];
      const std::string declared = upper(column.data_type);
      if (declared.find("TEXT") != std::string::npos || declared.find("CHAR") != std::string::npos) {
        column.collation = column_collation(db, name, column.name);
      }
      if (pk != 0) key.emplace_back(pk, column.name);
      table.columns.push_back(std::move(column));
    }
    std::ranges::sort(key);
    for (auto& [position, column] : key) table.primary_key.push_back(std::move(column));
    catalog.tables[{std::string(), name}] = std::move(table);
  }
  return catalog;
}

std::optional<std::string> check_sqlite_column_type(const backend::ColumnLayout& declared,
                                                    const backend::IntrospectedColumn& column) {
  if (!declared.type) return std::nullopt;
  using catalog::EdmKind;
  const catalog::EdmType& type = *declared.type;
  std::string_view required = "TEXT";
  switch (type.kind) {
    case EdmKind::boolean:
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
    case EdmKind::decimal:
    case EdmKind::duration: required = "INTEGER"; break;
    case EdmKind::single:
    case EdmKind::double_: required = "REAL"; break;
    case EdmKind::binary: required = "BLOB"; break;
    case EdmKind::encoded:
      required = type.codec && type.codec->stored() == catalog::StoredType::uint128 ? "TEXT" : "INTEGER";
      break;
    default: required = "TEXT"; break;
  }
  const std::string physical = upper(column.data_type);
  bool fits = false;
  if (required == "INTEGER") {
    fits = physical.find("INT") != std::string::npos;
  } else if (required == "REAL") {
    fits = physical == "REAL" || physical == "FLOAT" || physical == "DOUBLE" || physical == "DOUBLE PRECISION";
  } else if (required == "TEXT") {
    fits = physical == "TEXT" || physical == "CLOB" || physical == "VARCHAR" || physical.starts_with("VARCHAR(");
  } else {
    fits = physical == "BLOB";
  }
  if (!fits) {
    return fmt::format("physical type {} is incompatible with {}; SQLite requires {}", column.data_type,
                       type.diagnostic_text(), required);
  }
  if (column.collation) {
    const bool temporal = type.kind == EdmKind::date || type.kind == EdmKind::time_of_day ||
                          type.kind == EdmKind::date_time_offset;
    if (temporal && *column.collation != "BINARY") {
      return std::string("SQLite temporal columns require BINARY collation for fixed-width text ordering");
    }
    if (*column.collation != "BINARY" && *column.collation != "NOCASE") {
      return fmt::format("SQLite field `{}`: collation must be BINARY or NOCASE; other collations are unsupported",
                         declared.name);
    }
  }
  return std::nullopt;
}

std::optional<ir::Value> parse_sqlite_column_default(std::string_view text, const ir::ScalarType& type) {
  if (type.kind != ir::ScalarKind::decimal && type.kind != ir::ScalarKind::duration) return std::nullopt;
  const auto n = stored_integer(text);
  if (!n) return std::nullopt;
  if (type.kind == ir::ScalarKind::duration) {
    constexpr std::int64_t billion = 1'000'000'000;
    std::int64_t seconds = *n / billion;
    std::int64_t nanos = *n % billion;
    if (nanos < 0) {
      nanos += billion;
      seconds -= 1;
    }
    return ir::Value(ir::Value::Storage(ir::Duration{seconds, static_cast<std::uint32_t>(nanos)}));
  }
  if (!type.precision || !type.scale || *type.precision < 1 || *type.precision > 18 || *type.scale > *type.precision) {
    return std::nullopt;
  }
  const bool negative = *n < 0;
  const ir::UInt128 magnitude = negative ? ir::UInt128(-(*n + 1)) + 1 : ir::UInt128(*n);
  const ir::Decimal decimal{magnitude, *type.scale, negative && magnitude != 0};
  auto fitted = ir::fit_decimal_exact(decimal, *type.precision, *type.scale);
  if (!fitted) return std::nullopt;
  return ir::Value::decimal(*fitted);
}

}  // namespace vorel::sqlite
