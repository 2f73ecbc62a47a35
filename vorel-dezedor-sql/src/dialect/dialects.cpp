// The four built-in dialects.
#include <algorithm>

#include <fmt/format.h>

#include "dialect_common.hpp"

namespace vorel::sql {
namespace {

using ir::ScalarKind;

/// Type names shared by the dialects that name types, by scalar kind.
struct TypeNames {
  std::string_view names[14];
  std::string_view null_name;
};

std::optional<std::string> scalar_name(const TypeNames& table, const ir::ScalarType& scalar) {
  return std::string(table.names[std::size_t(scalar.kind)]);
}

class Postgres final : public Dialect {
 public:
  std::string_view display_name() const noexcept override { return "Postgres"; }
  const DialectCaps& caps() const noexcept override {
    static const DialectCaps caps{
        .bind_budget = 60000, .paging_form = 1, .nested_read = 1, .index_probe = true, .null_safe_form = 1,
        .row_value_in = true, .pad_key_batches = true, .native_nulls_order = true, .read_as_text = true,
        .native_scalar_reads = true, .values_column_list = true, .materialized_cte = true,
        .array_key_batches = true, .left_join_subquery_on = true, .derived_correlation = true,
        .ci_match = CiMatch::ilike,
        .int_division = IntDivision::slash, .round_digits_cast = true, .round_result_cast = true,
        .escape_trailing_backslash = true, .least_needs_cast = true, .ascii_fold_allowed = true,
        .aggregate_filter = true, .exact_average = true};
    return caps;
  }
  std::string_view binary_collation() const noexcept override { return "\"C\""; }
  bool same_collation(std::string_view name, std::string_view written) const override {
    return written == name || written == quote_ident(name);
  }
  SqlResult<std::string> placeholder(std::uint32_t index, const ir::Value& value) const override {
    if (auto refused = detail::shared_placeholder_checks(value)) return std::unexpected(std::move(*refused));
    if (value.kind() != ir::ValueKind::collection) {
      auto name = type_name(value.ir_type());
      if (!name) return std::unexpected(std::move(name.error()));
    }
    return fmt::format("${}", index);
  }
  std::string_view cast_type_name(CastTarget target) const noexcept override {
    static constexpr std::string_view names[] = {"TEXT", "bigint", "int8", "double precision", "timestamp", "time",
                                                 "numeric"};
    return names[std::size_t(target)];
  }
  SqlResult<std::string> type_name(const ir::IrType& type) const override {
    static const TypeNames table{{"boolean", "int8", "numeric", "numeric", "float8", "text", "date", "time",
                                  "timestamptz", "int8", "uuid", "bytea", "text", "int8"},
                                 "text"};
    switch (type.kind) {
      case ir::IrType::Kind::null: return std::string(table.null_name);
      case ir::IrType::Kind::scalar: return *scalar_name(table, type.scalar);
      case ir::IrType::Kind::collection:
        if (!type.struct_element) return *scalar_name(table, type.scalar) + "[]";
        break;
      case ir::IrType::Kind::structured: break;
    }
    return std::unexpected(SqlError::unsupported(detail::row_type_refusal("no Postgres type for {}", type)));
  }
  std::string_view key_lock_suffix() const noexcept override { return " FOR NO KEY UPDATE"; }
  std::string json_quote_text(std::string_view x) const override {
    return fmt::format("CAST(to_json(CAST({} AS text)) AS text)", x);
  }
  std::vector<std::uint8_t> ordinal_collation_ops(std::string_view name) const override {
    if (name == "C" || name == "POSIX" || name == "ucs_basic" || name == "pg_c_utf8") return {0, 1, 2, 3, 4};
    return {};
  }
};

class MariaDb final : public Dialect {
 public:
  std::string_view display_name() const noexcept override { return "MariaDb"; }
  const DialectCaps& caps() const noexcept override {
    static const DialectCaps caps{
        .bind_budget = 60000, .paging_form = 2, .nested_read = 2, .null_safe_form = 2, .row_value_in = true,
        .pad_key_batches = true, .from_dual_for_where = true, .string_sort_path = true,
        .ranking_needs_order = true, .boolean_subquery_group_key = true, .left_join_subquery_on = true,
        .grouped_left_join = true, .ci_match = CiMatch::lower_unless_ci, .int_division = IntDivision::div_word,
        .regexp_operator = true, .locate_for_indexof = true, .double_modulo = true, .concat_function = true,
        .group_concat = true, .int64_sum_native = true, .boolean_min_max = true, .uuid_min_max = true};
    return caps;
  }
  std::string quote_ident(std::string_view name) const override {
    std::string out = "`";
    for (char c : name) {
      if (c == '`') out += '`';
      out += c;
    }
    return out + '`';
  }
  std::string_view binary_collation() const noexcept override { return "utf8mb4_nopad_bin"; }
  bool same_collation(std::string_view name, std::string_view written) const override {
    return detail::ascii_iequal(name, written);
  }
  SqlResult<std::string> placeholder(std::uint32_t, const ir::Value& value) const override {
    if (value.kind() == ir::ValueKind::date || value.kind() == ir::ValueKind::date_time_offset) {
      const auto year = detail::value_year(value);
      if (year < 1 || year > 9999) {
        return std::unexpected(SqlError::unsupported(fmt::format(
            "{} is in the year {}, outside the years 1 to 9999 MariaDB holds in a DATE or DATETIME", value.text(), year)));
      }
    }
    if (auto refused = detail::shared_placeholder_checks(value)) return std::unexpected(std::move(*refused));
    switch (value.kind()) {
      case ir::ValueKind::uint128: return std::string("CAST(? AS DECIMAL(39,0))");
      case ir::ValueKind::decimal: {
        const auto& d = *value.get_if<ir::Decimal>();
        const unsigned p = std::min(65u, std::max(detail::mantissa_digits(d), unsigned(d.scale) + 1));
        return fmt::format("CAST(? AS DECIMAL({},{}))", p, d.scale);
      }
      case ir::ValueKind::date: return std::string("CAST(? AS DATE)");
      case ir::ValueKind::time_of_day: return std::string("CAST(? AS TIME(6))");
      case ir::ValueKind::date_time_offset: return std::string("CAST(? AS DATETIME(6))");
      case ir::ValueKind::binary: return std::string("CAST(? AS BINARY)");
      default: return std::string("?");
    }
  }
  std::string typed_null(const std::optional<ir::IrType>&) const override { return "NULL"; }
  std::string_view cast_type_name(CastTarget target) const noexcept override {
    static constexpr std::string_view names[] = {"CHAR CHARACTER SET utf8mb4", "SIGNED", "SIGNED", "DOUBLE",
                                                 "DATETIME(6)", "TIME(6)", "DECIMAL(38,0)"};
    return names[std::size_t(target)];
  }
  SqlResult<std::string> type_name(const ir::IrType& type) const override {
    return std::unexpected(SqlError::unsupported(
        detail::row_type_refusal("a cast to {} in MariaDB's single-statement form, which it has not", type)));
  }
  SqlResult<std::string> string_literal(std::string_view text) const override {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(detail::nul_literal_error(*this));
    std::string out = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') out += c;
      out += c;
    }
    return out + '\'';
  }
  std::string json_quote_text(std::string_view x) const override {
    return fmt::format("JSON_QUOTE(CONVERT({} USING utf8mb4))", x);
  }
  std::string quote_collation(std::string_view name) const override { return std::string(name); }
  std::vector<std::uint8_t> ordinal_collation_ops(std::string_view name) const override {
    std::string lower(name);
    for (auto& c : lower) if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower.starts_with("utf8mb4_") && lower.ends_with("_nopad_bin")) return {0, 1, 2, 3, 4};
    if (lower == "utf8mb4_bin") return {3, 2};
    return {};
  }
  EmptyInsert empty_insert(std::size_t rows) const override {
    std::string values = " VALUES ";
    for (std::size_t i = 0; i < std::max<std::size_t>(rows, 1); ++i) values += i ? ", ()" : "()";
    return {" ()", std::move(values), std::nullopt};
  }
};

class Sqlite final : public Dialect {
 public:
  std::string_view display_name() const noexcept override { return "SQLite"; }
  const DialectCaps& caps() const noexcept override {
    static const DialectCaps caps{
        .bind_budget = 30000, .paging_form = 3, .nested_read = 3, .null_safe_form = 1, .row_value_in = true,
        .pad_key_batches = true, .set_operand_as_derived_table = true, .native_nulls_order = true,
        .native_scalar_reads = true, .materialized_cte = true, .scaled_decimals = true,
        .rounding_functions_missing = true, .left_join_subquery_on = true, .derived_correlation = true,
        .ci_match = CiMatch::plain_like,
        .int_division = IntDivision::slash, .like_escape_clause = true, .escape_trailing_backslash = true,
        .ascii_fold_allowed = true, .aggregate_filter = true, .int64_sum_native = true, .boolean_min_max = true,
        .uuid_min_max = true, .exact_average = true, .checked_int_functions = true};
    return caps;
  }
  std::string_view binary_collation() const noexcept override { return "BINARY"; }
  SqlResult<std::string> placeholder(std::uint32_t index, const ir::Value&) const override {
    return fmt::format("?{}", index);
  }
  std::string typed_null(const std::optional<ir::IrType>&) const override { return "NULL"; }
  std::string_view cast_type_name(CastTarget target) const noexcept override {
    static constexpr std::string_view names[] = {"TEXT", "INTEGER", "INTEGER", "REAL", "TEXT", "TEXT", "INTEGER"};
    return names[std::size_t(target)];
  }
  SqlResult<std::string> type_name(const ir::IrType& type) const override {
    static const TypeNames table{{"INTEGER", "INTEGER", "TEXT", "INTEGER", "REAL", "TEXT", "TEXT", "TEXT", "TEXT",
                                  "INTEGER", "TEXT", "BLOB", "TEXT", "INTEGER"},
                                 "TEXT"};
    switch (type.kind) {
      case ir::IrType::Kind::null: return std::string(table.null_name);
      case ir::IrType::Kind::scalar: return *scalar_name(table, type.scalar);
      case ir::IrType::Kind::collection:
        if (!type.struct_element) return std::string("TEXT");
        break;
      case ir::IrType::Kind::structured: break;
    }
    return std::unexpected(SqlError::unsupported(detail::row_type_refusal("SQLite storage of {}", type)));
  }
  std::string_view length_function() const noexcept override { return "length"; }
  std::string_view least_function() const noexcept override { return "MIN"; }
  std::string json_quote_text(std::string_view x) const override { return fmt::format("json_quote({})", x); }
  std::vector<std::uint8_t> ordinal_collation_ops(std::string_view name) const override {
    if (detail::ascii_iequal(name, "binary")) return {0, 1, 2, 3, 4};
    return {};
  }
  std::expected<ir::Value, ir::ExecError> decode_nested_leaf(const ir::IrType& type,
                                                             std::string_view text) const override {
    return detail::sqlite_nested_leaf(type, text);
  }
};

class DuckDb final : public Dialect {
 public:
  std::string_view display_name() const noexcept override { return "DuckDB"; }
  const DialectCaps& caps() const noexcept override {
    static const DialectCaps caps{
        .bind_budget = 60000, .paging_form = 1, .nested_read = 0, .null_safe_form = 1, .row_value_in = true,
        .pad_key_batches = true, .native_nulls_order = true, .native_scalar_reads = true,
        .values_column_list = true, .materialized_cte = true, .window_in_place = true, .derived_correlation = true,
        .ci_match = CiMatch::none,
        .int_division = IntDivision::double_slash, .double_modulo = true, .like_escape_clause = true,
        .escape_trailing_backslash = true, .least_needs_cast = true, .int_constants_as_decimals = true,
        .fold_with_translate = true, .ascii_fold_allowed = true, .aggregate_filter = true, .boolean_min_max = true,
        .uuid_min_max = true};
    return caps;
  }
  std::string_view binary_collation() const noexcept override { return "\"binary\""; }
  SqlResult<std::string> placeholder(std::uint32_t, const ir::Value& value) const override {
    if (auto refused = detail::shared_placeholder_checks(value)) return std::unexpected(std::move(*refused));
    switch (value.kind()) {
      case ir::ValueKind::boolean:
      case ir::ValueKind::int64:
      case ir::ValueKind::double_:
      case ir::ValueKind::string:
      case ir::ValueKind::json:
      case ir::ValueKind::uint128:
      case ir::ValueKind::binary: return std::string("?");
      case ir::ValueKind::decimal: {
        const auto& d = *value.get_if<ir::Decimal>();
        return fmt::format("CAST(? AS DECIMAL({},{}))", std::max(detail::mantissa_digits(d), unsigned(d.scale)),
                           d.scale);
      }
      case ir::ValueKind::collection: {
        auto whole = type_name(value.ir_type());
        if (!whole) return std::unexpected(std::move(whole.error()));
        auto element = type_name(ir::IrType::of(value.get_if<ir::CollectionValue>()->element));
        if (!element) return std::unexpected(std::move(element.error()));
        return fmt::format("from_json(?, '[\"{}\"]')", *element);
      }
      default: {
        auto name = type_name(value.ir_type());
        if (!name) return std::unexpected(std::move(name.error()));
        return fmt::format("CAST(? AS {})", *name);
      }
    }
  }
  std::string_view cast_type_name(CastTarget target) const noexcept override {
    static constexpr std::string_view names[] = {"VARCHAR", "BIGINT", "BIGINT", "DOUBLE", "TIMESTAMP", "TIME",
                                                 "DECIMAL(38,0)"};
    return names[std::size_t(target)];
  }
  SqlResult<std::string> type_name(const ir::IrType& type) const override {
    static const TypeNames table{{"BOOLEAN", "BIGINT", "UHUGEINT", "DECIMAL", "DOUBLE", "VARCHAR", "DATE", "TIME",
                                  "TIMESTAMPTZ", "BIGINT", "UUID", "BLOB", "VARCHAR", "BIGINT"},
                                 "VARCHAR"};
    auto scalar = [&](const ir::ScalarType& s) -> SqlResult<std::string> {
      if (s.kind != ScalarKind::decimal) return *scalar_name(table, s);
      if (!s.precision || !s.scale || *s.precision > 38 || *s.precision < *s.scale) {
        return std::unexpected(SqlError::unsupported("DuckDB decimals need explicit precision <= 38 and scale"));
      }
      return fmt::format("DECIMAL({},{})", *s.precision, *s.scale);
    };
    switch (type.kind) {
      case ir::IrType::Kind::null: return std::string(table.null_name);
      case ir::IrType::Kind::scalar: return scalar(type.scalar);
      case ir::IrType::Kind::collection:
        if (!type.struct_element) {
          auto element = scalar(type.scalar);
          if (!element) return element;
          return *element + "[]";
        }
        break;
      case ir::IrType::Kind::structured: break;
    }
    return std::unexpected(SqlError::unsupported(detail::row_type_refusal("DuckDB storage of {}", type)));
  }
  std::string json_quote_text(std::string_view x) const override { return fmt::format("to_json({})", x); }
  std::vector<std::uint8_t> ordinal_collation_ops(std::string_view name) const override {
    if (detail::ascii_iequal(name, "binary")) return {0, 1, 2, 3, 4};
    return {};
  }
};

}  // namespace

const Dialect& postgres_dialect() noexcept {
  static const Postgres dialect;
  return dialect;
}
const Dialect& mariadb_dialect() noexcept {
  static const MariaDb dialect;
  return dialect;
}
const Dialect& sqlite_dialect() noexcept {
  static const Sqlite dialect;
  return dialect;
}
const Dialect& duckdb_dialect() noexcept {
  static const DuckDb dialect;
  return dialect;
}

}  // namespace vorel::sql
