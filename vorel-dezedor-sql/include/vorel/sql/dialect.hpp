#pragma once
// What differs between the four SQL databases: the fixed settings record and the operations
// the statement builders ask of a dialect.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// How a case-insensitive LIKE is written.
enum class CiMatch : std::uint8_t { ilike = 0, lower_unless_ci = 1, plain_like = 2, none = 255 };
/// How an Int64 division is written.
enum class IntDivision : std::uint8_t { slash = 0, div_word = 1, double_slash = 2, none = 255 };

/// The fixed settings of a dialect, one record per dialect shared for the life of the process.
/// Each field has one meaning; settings that share a storage position elsewhere are separate
/// fields here.
struct DialectCaps {
  std::uint32_t bind_budget = 0;     // the most parameters one statement binds
  std::uint8_t paging_form = 1;      // 0 OFFSET/FETCH, 1 LIMIT/OFFSET, 2 MariaDB's, 3 SQLite's
  std::uint8_t nested_read = 0;      // 0 none, 1 json_agg lateral, 2 JSON_ARRAYAGG, 3 json_group_array
  bool index_probe = false;          // the session reads unique indexes of its tables
  std::uint8_t null_safe_form = 1;   // 0 IS NULL tests, 1 IS [NOT] DISTINCT FROM, 2 <=>
  bool row_value_in = false;
  bool pad_key_batches = false;
  bool predicates_need_values = false;  // a predicate used as a value passes through predicate_as_value
  bool predicates_as_values = false;    // expression operands pass through the value/condition hooks
  bool paging_needs_order = false;
  bool set_operand_as_derived_table = false;
  bool native_nulls_order = false;
  bool from_dual_for_where = false;
  bool string_sort_path = false;
  bool read_as_text = false;
  bool native_scalar_reads = false;
  bool ranking_needs_order = false;
  bool values_column_list = false;
  bool materialized_cte = false;
  bool boolean_subquery_group_key = false;
  bool scaled_decimals = false;              // decimals with a declared scale held as scaled integers
  bool rounding_functions_missing = false;   // round, ceiling and floor cannot be pushed down
  bool array_key_batches = false;
  bool left_join_subquery_on = false;
  bool grouped_left_join = false;
  bool window_in_place = false;
  bool derived_correlation = false;  // a correlated reference may sit inside a derived table
  CiMatch ci_match = CiMatch::none;
  IntDivision int_division = IntDivision::slash;
  bool regexp_operator = false;
  bool round_digits_cast = false;
  bool round_result_cast = false;
  bool locate_for_indexof = false;
  bool double_modulo = false;
  bool like_escape_clause = false;
  bool escape_trailing_backslash = false;
  bool concat_function = false;
  bool least_needs_cast = false;
  bool int_constants_as_decimals = false;  // an Int64 constant beside a decimal is written as a decimal
  bool fold_with_translate = false;        // ASCII case folding through translate() instead of lower()
  bool ascii_fold_allowed = false;         // the byte-order collation folds ASCII case at all
  bool aggregate_filter = false;           // aggregates take FILTER (WHERE ...)
  bool group_concat = false;               // concatenation is GROUP_CONCAT(... SEPARATOR ...)
  bool int64_sum_native = false;           // SUM over Int64 stays a 64-bit integer
  bool boolean_min_max = false;            // MIN and MAX accept booleans
  bool uuid_min_max = false;               // MIN and MAX accept the uuid type
  bool exact_average = false;              // AVG of a non-double is an exact numeric quotient
  bool checked_int_functions = false;      // Int64 arithmetic calls the connection's checked functions

  friend bool operator==(const DialectCaps&, const DialectCaps&) = default;
};

/// Cast targets of `cast_type_name`.
enum class CastTarget : std::uint8_t { text, integer, int64, double_, timestamp, time_of_day, decimal };

/// One SQL dialect: stateless, shared by all threads.
class Dialect {
 public:
  virtual ~Dialect() = default;

  [[nodiscard]] virtual std::string_view display_name() const noexcept = 0;
  [[nodiscard]] virtual const DialectCaps& caps() const noexcept = 0;
  /// A quoted identifier: doubled double quotes, or doubled backticks on MariaDB.
  [[nodiscard]] virtual std::string quote_ident(std::string_view name) const;
  /// The byte-order collation, ready to follow COLLATE.
  [[nodiscard]] virtual std::string_view binary_collation() const noexcept = 0;
  /// Whether a written collation name stands for `name`.
  [[nodiscard]] virtual bool same_collation(std::string_view name, std::string_view written) const;
  /// The placeholder of the 1-based parameter `index` holding `value`, or the value's refusal.
  [[nodiscard]] virtual SqlResult<std::string> placeholder(std::uint32_t index, const ir::Value& value) const = 0;
  /// "NULL", or a NULL cast to the SQL type of `type` where the dialect types its NULLs.
  [[nodiscard]] virtual std::string typed_null(const std::optional<ir::IrType>& type) const;
  [[nodiscard]] virtual std::string_view cast_type_name(CastTarget target) const noexcept = 0;
  /// The SQL type of an IR type, or its refusal.
  [[nodiscard]] virtual SqlResult<std::string> type_name(const ir::IrType& type) const = 0;
  /// "CAST(x AS <text type>)".
  [[nodiscard]] std::string cast_to_text(std::string_view expr) const;
  /// The text as a quoted string literal; a NUL character is refused.
  [[nodiscard]] virtual SqlResult<std::string> string_literal(std::string_view text) const;
  [[nodiscard]] virtual std::string_view length_function() const noexcept { return "char_length"; }
  /// The smaller of two values: LEAST, or SQLite's two-argument MIN.
  [[nodiscard]] virtual std::string_view least_function() const noexcept { return "LEAST"; }
  [[nodiscard]] virtual std::string_view key_lock_suffix() const noexcept { return " FOR UPDATE"; }
  [[nodiscard]] std::string_view row_lock_suffix() const noexcept { return " FOR UPDATE"; }
  [[nodiscard]] std::string_view dual_table() const noexcept { return "DUAL"; }
  [[nodiscard]] std::string_view count_function() const noexcept { return "COUNT"; }
  [[nodiscard]] std::string_view bool_literal(bool value) const noexcept { return value ? "TRUE" : "FALSE"; }
  /// " AS " + alias (the alias comes quoted already).
  [[nodiscard]] std::string alias_clause(std::string_view alias) const { return " AS " + std::string(alias); }
  /// "(x) IS TRUE" or "(x) IS FALSE".
  [[nodiscard]] Statement is_bool(const Statement& expr, bool value) const;
  /// The ORDER BY item written before a key to put its NULLs last (true) or first (false).
  [[nodiscard]] Statement nulls_order_prefix(const Statement& expr, bool nulls_last) const;
  /// The expression as a JSON string.
  [[nodiscard]] virtual std::string json_quote_text(std::string_view expr) const = 0;
  /// A collation name ready to follow COLLATE: quoted as an identifier, unchanged on MariaDB.
  [[nodiscard]] virtual std::string quote_collation(std::string_view name) const;
  /// The collation-dependent operations (0 to 4) that `name` evaluates in code-point order.
  [[nodiscard]] virtual std::vector<std::uint8_t> ordinal_collation_ops(std::string_view name) const = 0;
  /// An insert of rows without columns: the column text, the values text, and the most rows one
  /// statement takes (nothing: no limit).
  struct EmptyInsert {
    std::string columns;
    std::string values;
    std::optional<std::size_t> most_rows;
  };
  [[nodiscard]] virtual EmptyInsert empty_insert(std::size_t rows) const;
  /// Reads one leaf cell of a nested row written as a cell object (the text the JSON held); the
  /// default refuses.
  [[nodiscard]] virtual std::expected<ir::Value, ir::ExecError> decode_nested_leaf(const ir::IrType& type,
                                                                                   std::string_view text) const;
  /// head + statement + " RETURNING " + columns.
  [[nodiscard]] Statement returning_clause(std::span<const Piece> head, const Statement& statement,
                                           std::string_view columns) const;
  /// Hooks between values and conditions; every built-in dialect returns a copy.
  [[nodiscard]] Statement value_as_predicate(const Statement& expr) const { return expr; }
  [[nodiscard]] Statement predicate_as_value(const Statement& expr) const { return expr; }
};

[[nodiscard]] const Dialect& postgres_dialect() noexcept;
[[nodiscard]] const Dialect& mariadb_dialect() noexcept;
[[nodiscard]] const Dialect& sqlite_dialect() noexcept;
[[nodiscard]] const Dialect& duckdb_dialect() noexcept;

}  // namespace vorel::sql
