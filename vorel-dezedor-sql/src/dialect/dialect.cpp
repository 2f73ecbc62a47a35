// The operations the four dialects share, and their refusals of values they cannot bind.
#include "dialect_common.hpp"

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>

namespace vorel::sql {

std::string Dialect::quote_ident(std::string_view name) const {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

bool Dialect::same_collation(std::string_view name, std::string_view written) const {
  while (!written.empty() && written.front() == '"') written.remove_prefix(1);
  while (!written.empty() && written.back() == '"') written.remove_suffix(1);
  return detail::ascii_iequal(name, written);
}

std::string Dialect::typed_null(const std::optional<ir::IrType>& type) const {
  if (!type || type->kind == ir::IrType::Kind::null) return "NULL";
  auto name = type_name(*type);
  if (!name) return "NULL";
  return "CAST(NULL AS " + *name + ")";
}

std::string Dialect::cast_to_text(std::string_view expr) const {
  return fmt::format("CAST({} AS {})", expr, cast_type_name(CastTarget::text));
}

SqlResult<std::string> Dialect::string_literal(std::string_view text) const {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(detail::nul_literal_error(*this));
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + '\'';
}

std::string Dialect::quote_collation(std::string_view name) const {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

Dialect::EmptyInsert Dialect::empty_insert(std::size_t) const { return {"", " DEFAULT VALUES", 1}; }

Statement Dialect::returning_clause(std::span<const Piece> head, const Statement& statement, std::string_view columns) const {
  auto out = Statement::from_pieces(head);
  out.append(statement);
  out.push_str(" RETURNING ");
  out.push_str(columns);
  return out;
}

Statement Dialect::is_bool(const Statement& expr, bool value) const {
  auto out = Statement::parenthesize(expr.pieces());
  out.push_str(value ? " IS TRUE" : " IS FALSE");
  return out;
}

Statement Dialect::nulls_order_prefix(const Statement& expr, bool nulls_last) const {
  auto out = Statement::parenthesize(expr.pieces());
  out.push_str(nulls_last ? " IS NULL ASC, " : " IS NULL DESC, ");
  return out;
}

namespace detail {

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

SqlError nul_literal_error(const Dialect& dialect) {
  const auto name = dialect.display_name();
  if (name == "Postgres") return SqlError::unsupported("a string literal with a NUL character");
  if (name == "MariaDb") return SqlError::unsupported("a concat separator with a NUL character");
  if (name == "DuckDB") return SqlError::unsupported("NUL in an SQL literal; use a bind");
  return SqlError::unsupported("NUL in SQLite SQL literal; use a bind");
}

std::optional<SqlError> shared_placeholder_checks(const ir::Value& value) {
  if (value.is_null()) return SqlError::internal("a null value reached a placeholder; nulls are written as typed NULL");
  std::uint32_t nanos = 0;
  if (const auto* time = value.get_if<ir::TimeOfDay>()) nanos = time->nanoseconds;
  else if (const auto* stamp = value.get_if<ir::DateTimeOffset>()) nanos = stamp->time.nanoseconds;
  if (nanos % 1000 != 0) {
    return SqlError::unsupported(
        fmt::format("{} has sub-microsecond precision, which the SQL dialects do not store", value.text()));
  }
  return std::nullopt;
}

std::int64_t value_year(const ir::Value& value) {
  if (const auto* date = value.get_if<ir::Date>()) return ir::civil_from_days(date->days).year;
  if (const auto* stamp = value.get_if<ir::DateTimeOffset>()) return ir::civil_from_days(stamp->date.days).year;
  return 1970;
}

unsigned mantissa_digits(const ir::Decimal& value) {
  unsigned digits = 1;
  for (auto m = value.mantissa; m >= 10; m /= 10) ++digits;
  return digits;
}

std::string row_type_refusal(std::string_view format, const ir::IrType& type) {
  return fmt::format(fmt::runtime(format), type.text());
}

}  // namespace detail
}  // namespace vorel::sql
