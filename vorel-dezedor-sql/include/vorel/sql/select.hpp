#pragma once
// A clause-by-clause SELECT whose pieces are statement templates, and its rendering.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

struct LowerCtx;
struct SelectColumn;

/// A value read by the select; `name` is the output name the caller wants.
struct ValueColumn {
  ir::IrType type;
  Statement expr;
  std::optional<std::string> collation_name;  // the declared collation of the underlying column
  ir::SharedText name;
  bool nullable = true;
};

/// A joined row that may be absent: its columns, and an expression that is non-null when it exists.
struct RowColumn {
  std::vector<SelectColumn> children;
  Statement presence;
  ir::SharedText name;
};

/// How an expansion's JSON comes back: a JSON value of rows as arrays (PostgreSQL), JSON text of
/// rows as objects holding "cells" (SQLite), or JSON text of rows as arrays (MariaDB).
enum class NestedEncoding : std::uint8_t { postgres = 0, sqlite = 1, mariadb = 2 };

struct NestedCell;
/// The shape of an expansion's JSON, for the decoders.
struct NestedDescriptor {
  NestedEncoding encoding = NestedEncoding::postgres;
  std::vector<NestedCell> cells;
  std::uint32_t expand_node = 0;
  std::uint32_t expand_id = 0;
  std::uint8_t cardinality = 1;  // 0 one, 1 many
  bool has_count = false;        // the value is a pair: the rows, then the count
  bool bare_count = false;       // the value is a bare count
};
/// One cell of a nested row: a scalar of a type, or a nested expansion.
struct NestedCell {
  ir::IrType type;
  std::string name;
  std::optional<NestedDescriptor> nested;
};

/// The value of an expansion read in the same statement.
struct NestedColumn {
  Statement expr;
  ir::SharedText name;
  NestedDescriptor descriptor;
};

struct SelectColumn {
  std::variant<ValueColumn, RowColumn, NestedColumn> column;
  [[nodiscard]] const ir::SharedText& name() const noexcept {
    return std::visit([](const auto& c) -> const ir::SharedText& { return c.name; }, column);
  }
};

/// How a key's values are written by keyset paging: as they are, or as scaled integers.
struct KeyForm {
  // 0: plain (value is the expression id), 1: scaled decimal (value is the scale),
  // 2: computed decimal written as exact decimal text
  std::uint8_t tag = 0;
  std::uint32_t value = 0;
  friend bool operator==(const KeyForm&, const KeyForm&) = default;
};

struct OrderKey {
  std::optional<ir::Collation> collation;
  Statement expr;
  std::optional<std::string> collation_name;
  KeyForm key_form;
  bool unsorted = false;        // carried but not written into ORDER BY
  bool descending = false;
  bool nulls_last = false;
  bool nulls_unordered = false;  // the key cannot be null: no NULL placement is written
};

struct SelectPage {
  Statement skip;
  std::optional<Statement> take;
};

struct Select {
  Statement from;
  std::vector<Statement> where;
  std::vector<SelectColumn> columns;
  std::vector<OrderKey> order;
  std::vector<Statement> qualify;
  std::optional<std::vector<Statement>> group_by;
  std::optional<SelectPage> page;
  std::optional<Statement> count_column;
  bool windowed = false;
  bool correlated_in_where = false;
  bool correlated_below = false;
};

struct ColumnShape;
struct ValueShape {
  ir::IrType type;
  std::string name;
  std::size_t position = 0;
};
struct RowShape {
  std::vector<ColumnShape> children;
  std::size_t presence = 0;
};
struct NestedShape {
  std::string name;
  std::size_t position = 0;
  NestedDescriptor descriptor;
};
struct ColumnShape {
  std::variant<ValueShape, RowShape, NestedShape> shape;
};

struct RenderedSelect {
  Statement sql;
  std::vector<ColumnShape> shapes;
  std::size_t column_count = 0;
  std::vector<std::string> names;  // then, nested only, the name carrying each order key
  std::optional<std::size_t> count_index;
};

/// Writes the select; `nested` when an enclosing query consumes it, `generated_names` to name
/// every output by position.
[[nodiscard]] SqlResult<RenderedSelect> render_select(LowerCtx& ctx, const Select& select, bool nested,
                                                      bool generated_names);
/// The ORDER BY text of one key; `force` forces the NULL-ordering emulation.
[[nodiscard]] SqlResult<Statement> render_order_key(LowerCtx& ctx, const OrderKey& key, bool force);
/// Reads the select as a derived table under a fresh "q" alias.
[[nodiscard]] SqlResult<Select> wrap_as_derived(LowerCtx& ctx, Select select);
/// A table alias not used before in this lowering: the prefix's first letter, then 2, 3...
[[nodiscard]] std::string fresh_alias(LowerCtx& ctx, std::string_view prefix);
/// Drops the order of a select, keeping a page inside a derived table.
[[nodiscard]] SqlResult<Select> unordered_source(LowerCtx& ctx, Select select);
/// The column under `name`: its type, expression and declared collation.
struct ValueColumnRef {
  ir::IrType type;
  Statement expr;
  std::optional<std::string> collation_name;
};
[[nodiscard]] SqlResult<ValueColumnRef> value_column(const std::vector<SelectColumn>& columns, std::string_view name);

/// Writes one select as an operand of a set operation in the dialect's form.
[[nodiscard]] Statement set_operand(const LowerCtx& ctx, const Statement& operand);
/// Re-reads a column of a select rendered with generated names through `alias`, by position.
[[nodiscard]] SelectColumn columns_from_shapes(const SelectColumn& column, std::size_t& counter, std::string_view alias);

}  // namespace vorel::sql
