#include <vorel/sqlite/stored_checks.hpp>

#include <fmt/format.h>
#include <sqlite3.h>

#include <vorel/sqlite/connection.hpp>
#include <vorel/sqlite/decode.hpp>

namespace vorel::sqlite {
namespace {

std::string quoted(std::string_view identifier) {
  std::string out = "\"";
  for (const char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

std::expected<void, std::string> check_stored_values(SqliteConnection& connection,
                                                     std::span<const backend::TableLayout> tables) {
  sqlite3* db = connection.handle();
  for (const backend::TableLayout& table : tables) {
    const std::string table_name = table.schema ? *table.schema + "." + table.name : table.name;
    for (const backend::ColumnLayout& column : table.columns) {
      if (!column.type) continue;
      const bool decimal = column.type->kind == catalog::EdmKind::decimal;
      const std::string name = quoted(column.name);
      const std::string sql =
          decimal ? fmt::format("SELECT {0} FROM {1} WHERE {0} IS NOT NULL AND typeof({0}) <> 'integer' LIMIT 1", name,
                                quoted(table.name))
                  : fmt::format("SELECT {0} FROM {1} WHERE {0} IS NOT NULL LIMIT 128", name, quoted(table.name));
      const std::string subject = fmt::format("SQLite {}.{}", table_name, column.property);
      Statement statement;
      if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement.handle, nullptr) != SQLITE_OK) {
        return std::unexpected(fmt::format("{}: {}", subject, sqlite3_errmsg(db)));
      }
      const ir::IrType type = ir::IrType::of(column.type->scalar_type());
      for (;;) {
        const int rc = sqlite3_step(statement.handle);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
        if (decimal) return std::unexpected(subject + ": decimal stored value is not INTEGER");
        auto decoded = decode_sqlite_value(stored_column(statement.handle, 0), type);
        if (!decoded) return std::unexpected(fmt::format("{}: {}", subject, decoded.error().text()));
      }
    }
  }
  return {};
}

}  // namespace vorel::sqlite
