#include <vorel/postgres/pg_group.hpp>

#include <libpq-fe.h>

#include <cstring>

namespace vorel::postgres {
namespace {

std::uint64_t read_be(const char* data, int size) {
  std::uint64_t out = 0;
  for (int i = 0; i < size; ++i) out = (out << 8) | static_cast<unsigned char>(data[i]);
  return out;
}

}  // namespace

int PgRow::columns() const noexcept { return PQnfields(result_); }
bool PgRow::is_null(int column) const noexcept { return PQgetisnull(result_, row_, column) != 0; }
std::string_view PgRow::bytes(int column) const noexcept {
  return {PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column))};
}
std::uint32_t PgRow::type(int column) const noexcept { return PQftype(result_, column); }
std::string_view PgRow::name(int column) const noexcept {
  const char* name = PQfname(result_, column);
  return name ? std::string_view(name) : std::string_view{};
}

std::optional<std::int64_t> PgRow::int_value(int column) const noexcept {
  if (column < 0 || column >= columns() || is_null(column)) return std::nullopt;
  const auto raw = bytes(column);
  const bool binary = PQfformat(result_, column) == 1;
  if (!binary) return std::nullopt;
  switch (type(column)) {
    case 21: if (raw.size() == 2) return static_cast<std::int16_t>(read_be(raw.data(), 2)); break;
    case oid::int4: if (raw.size() == 4) return static_cast<std::int32_t>(read_be(raw.data(), 4)); break;
    case oid::int8: if (raw.size() == 8) return static_cast<std::int64_t>(read_be(raw.data(), 8)); break;
    default: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> PgRow::text_value(int column) const noexcept {
  if (column < 0 || column >= columns() || is_null(column)) return std::nullopt;
  const std::uint32_t t = type(column);
  if (t != oid::text && t != 1043 && t != 19) return std::nullopt;
  return bytes(column);
}

}  // namespace vorel::postgres
