#pragma once
// A table as the statement builders see it: its columns, how each stores its property, and
// the read and write forms that turn stored values into property values and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// How a column holds its property.
struct ColumnStorage {
  enum class Kind : std::uint8_t {
    native,           // the database's own type
    bool_as_texts,    // a Boolean stored as one of two texts
    bool_as_integer,  // a Boolean stored as an integer, non-zero for true
    decimal_as_text,  // a decimal stored as text
    read_as_text,     // read through the cast to text, written unchanged
    opaque,           // a type the service does not model: read as a JSON string, written from one
    no_column,        // read as NULL, never written
    computed,         // an expression over the row, never written
  };
  Kind kind = Kind::native;
  std::string true_text;     // bool_as_texts
  std::string false_text;    // bool_as_texts
  std::string expression;    // computed: "{column}" names a column, "{row}" the row

  [[nodiscard]] static ColumnStorage native() { return {}; }
  [[nodiscard]] static ColumnStorage bool_texts(std::string t, std::string f) {
    return {Kind::bool_as_texts, std::move(t), std::move(f), {}};
  }
  [[nodiscard]] static ColumnStorage of(Kind kind) { return {kind, {}, {}, {}}; }
  [[nodiscard]] static ColumnStorage computed_by(std::string expression) {
    return {Kind::computed, {}, {}, std::move(expression)};
  }
};

struct SqlColumn {
  ir::IrType type;
  ir::SharedText name;  // the property name
  std::string stored_name;
  std::optional<std::string> collation;
  ColumnStorage storage;
};

/// The reference of a table: its name and the database it lives in.
struct TableRef {
  ir::SharedText table;
  ir::SharedText database;
  [[nodiscard]] std::string text() const;  // "table@database"
  friend bool operator==(const TableRef& a, const TableRef& b) noexcept {
    return a.table == b.table && a.database == b.database;
  }
};

struct SqlTable {
  std::string schema;
  std::string name;
  std::vector<SqlColumn> columns;
  std::vector<std::string> key;        // property names in key order
  std::vector<ir::SharedText> written;  // the columns whose values record a written row
  TableRef reference;

  /// The first column of that property name, or null.
  [[nodiscard]] const SqlColumn* column(std::string_view property) const noexcept;
};

/// The read form of one column.
struct ReadColumn {
  ir::IrType type;            // the property's type
  ir::IrType transport_type;  // the type the database value is decoded as before `finish_stored_value`
  Statement select;
  std::optional<std::string> collation;  // a native column read bare only
  ir::SharedText name;
  const SqlColumn* column = nullptr;
};

/// The quoted schema, ".", the quoted table.
[[nodiscard]] std::string qualified_table_name(const Dialect& dialect, const SqlTable& table);

/// The read forms of every column, in table order. `qualifier` prefixes the column references;
/// with `computed_by_name` a computed column is read by its property name from the qualified
/// source, which computed it already.
[[nodiscard]] SqlResult<std::vector<ReadColumn>> table_read_columns(const Dialect& dialect, const SqlTable& table,
                                                                    std::optional<std::string_view> qualifier,
                                                                    bool computed_by_name);

/// The column as an operand of a condition: a Boolean kept as texts compares through its
/// CASE form, which is NULL for a text that is neither.
[[nodiscard]] SqlResult<Statement> column_operand(const Dialect& dialect, const SqlTable& table, const SqlColumn& column,
                                                  std::optional<std::string_view> qualifier);

/// Turns a value decoded in the column's transport type into the property's value. A Boolean
/// kept as texts refuses a stored text that is neither of its two texts.
[[nodiscard]] SqlResult<ir::Value> finish_stored_value(const ReadColumn& column, ir::Value transported);

/// The statement that writes `value` (with its constant, when it is one) into the column.
[[nodiscard]] SqlResult<Statement> write_value_form(const Dialect& dialect, const SqlColumn& column,
                                                    const Statement& value, const ir::Value* literal);

/// Renders a column template: "{row}" is the row reference, "{name}" a stored column; the
/// result is parenthesized and cast to text.
[[nodiscard]] SqlResult<Statement> render_column_template(const Dialect& dialect, const SqlTable& table,
                                                          std::string_view alias, std::string_view expression);

}  // namespace vorel::sql
