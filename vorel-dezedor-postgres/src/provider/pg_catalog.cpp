#include "pg_catalog.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/postgres/pg_conn.hpp>
#include <vorel/postgres/pg_query.hpp>
#include <vorel/sql/pool/pool_settings.hpp>

namespace vorel::postgres {
namespace {

using catalog::EdmKind;

constexpr auto statement_limit = std::chrono::seconds(60);
constexpr std::uint32_t text_array_oid = 1009;

constexpr std::string_view relations_sql =
    "SELECT n.nspname::text, c.relname::text, c.relkind::text, obj_description(c.oid)::text FROM pg_class c JOIN "
    "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ANY($1::text[]) AND c.relkind IN "
    "('r','p','v','m','f') ORDER BY 1, 2";
constexpr std::string_view columns_sql =
    "SELECT n.nspname::text, c.relname::text, a.attname::text, format_type(a.atttypid, NULL)::text, "
    "format_type(a.atttypid, a.atttypmod)::text, NOT a.attnotnull, a.attidentity <> '', pg_get_expr(d.adbin, "
    "d.adrelid)::text, CASE WHEN t.typname IN ('varchar','bpchar') AND a.atttypmod >= 4 THEN (a.atttypmod - 4)::int8 "
    "END, col_description(c.oid, a.attnum)::text, co.collname::text, t.typname::text, "
    "information_schema._pg_numeric_precision(a.atttypid, a.atttypmod)::int4, "
    "information_schema._pg_numeric_scale(a.atttypid, a.atttypmod)::int4, "
    "information_schema._pg_datetime_precision(a.atttypid, a.atttypmod)::int4 FROM pg_attribute a JOIN pg_class c ON "
    "c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN "
    "pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum LEFT JOIN pg_collation co ON co.oid = "
    "a.attcollation WHERE n.nspname = ANY($1::text[]) AND c.relkind IN ('r','p','v','m','f') AND a.attnum > 0 AND NOT "
    "a.attisdropped ORDER BY 1, 2, a.attnum";
constexpr std::string_view keys_sql =
    "SELECT n.nspname::text, c.relname::text, con.conname::text, con.contype::text, a.attname::text, rn.nspname::text, "
    "rc.relname::text, ra.attname::text FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid JOIN "
    "pg_namespace n ON n.oid = c.relnamespace CROSS JOIN LATERAL unnest(con.conkey) WITH ORDINALITY k(attnum, ord) "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum LEFT JOIN pg_class rc ON rc.oid = "
    "con.confrelid LEFT JOIN pg_namespace rn ON rn.oid = rc.relnamespace LEFT JOIN pg_attribute ra ON ra.attrelid = "
    "rc.oid AND ra.attnum = con.confkey[k.ord] WHERE n.nspname = ANY($1::text[]) AND con.contype IN ('p','u','f') "
    "ORDER BY 1, 2, 3, k.ord";
constexpr std::string_view constraint_names_sql =
    "SELECT n.nspname::text,c.relname::text,con.conname::text FROM pg_constraint con JOIN pg_class c ON "
    "c.oid=con.conrelid JOIN pg_namespace n ON n.oid=c.relnamespace WHERE n.nspname=ANY($1::text[])";

// Values arrive in the server's binary form: texts as their bytes, integers big-endian.
std::optional<std::string> text_at(const OwnedRow& row, std::size_t column) { return row.values.at(column); }
std::string required_text(const OwnedRow& row, std::size_t column) { return row.values.at(column).value_or(""); }
bool bool_at(const OwnedRow& row, std::size_t column) {
  const auto& value = row.values.at(column);
  return value && !value->empty() && (*value)[0] != 0;
}
std::optional<std::int64_t> int_at(const OwnedRow& row, std::size_t column) {
  const auto& value = row.values.at(column);
  if (!value || (value->size() != 4 && value->size() != 8)) return std::nullopt;
  std::uint64_t bits = 0;
  for (const char byte : *value) bits = (bits << 8) | static_cast<unsigned char>(byte);
  if (value->size() == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return static_cast<std::int64_t>(bits);
}
std::optional<std::uint32_t> non_negative(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// One text array of the schema names, in the server's array input form.
std::string schema_array(std::span<const std::string> schemas) {
  std::string out = "{";
  for (std::size_t i = 0; i < schemas.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('"');
    for (const char c : schemas[i]) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('}');
  return out;
}

// The accepted column types of an Edm type, compared with the type without modifiers.
std::span<const std::string_view> accepted_types(const catalog::EdmType& type) {
  static constexpr std::array<std::string_view, 2> texts{"text", "character varying"};
  static constexpr std::array<std::string_view, 1> boolean{"boolean"};
  static constexpr std::array<std::string_view, 3> integers{"smallint", "integer", "bigint"};
  static constexpr std::array<std::string_view, 2> single{"real", "double precision"};
  static constexpr std::array<std::string_view, 1> double_{"double precision"};
  static constexpr std::array<std::string_view, 1> numeric{"numeric"};
  static constexpr std::array<std::string_view, 1> date{"date"};
  static constexpr std::array<std::string_view, 1> time{"time without time zone"};
  static constexpr std::array<std::string_view, 2> instants{"timestamp with time zone", "timestamp without time zone"};
  static constexpr std::array<std::string_view, 1> uuid{"uuid"};
  static constexpr std::array<std::string_view, 1> bytea{"bytea"};
  static constexpr std::array<std::string_view, 1> bigint{"bigint"};
  switch (type.kind) {
    case EdmKind::string: return texts;
    case EdmKind::boolean: return boolean;
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
    case EdmKind::duration: return integers;
    case EdmKind::single: return single;
    case EdmKind::double_: return double_;
    case EdmKind::decimal: return numeric;
    case EdmKind::date: return date;
    case EdmKind::time_of_day: return time;
    case EdmKind::date_time_offset: return instants;
    case EdmKind::guid: return uuid;
    case EdmKind::binary: return bytea;
    case EdmKind::encoded: return type.scalar_type().kind == ir::ScalarKind::uint128 ? std::span<const std::string_view>(numeric)
                                                                                     : std::span<const std::string_view>(bigint);
  }
  return texts;
}

}  // namespace

std::expected<backend::IntrospectedCatalog, std::string> read_pg_catalog(std::string_view url,
                                                                         const config::DatabaseSection& section,
                                                                         const backend::IntrospectionScope& scope) {
  const auto connect_timeout = sql::pool_settings(section.pool).connect_timeout;
  auto config = parse_pg_url(url, connect_timeout);
  if (!config) return std::unexpected(fmt::format("Postgres: {}", config.error().text()));
  const PgTlsPolicy policy{.tls = section.tls.value_or(config::TlsSetting::prefer), .strict = section.tls_strict,
                           .ca_file = section.ca_file};
  auto connected = connect_pg(*config, policy, sql::PoolClock::now() + connect_timeout);
  if (!connected) return std::unexpected(fmt::format("Postgres: {}", connected.error()));
  PgConn& conn = connected->first;

  const std::vector<TextParam> schemas{TextParam{.text = schema_array(scope.schemas), .type = text_array_oid}};
  auto run = [&](std::string_view text, const std::vector<TextParam>& params)
      -> std::expected<std::vector<OwnedRow>, std::string> {
    auto rows = pg_query_until(conn, text, params, sql::PoolClock::now() + statement_limit);
    if (!rows) return std::unexpected(fmt::format("Postgres: {}", query_failure_text(rows.error())));
    return std::move(*rows);
  };

  auto collation = run("SELECT datcollate::text FROM pg_database WHERE datname = current_database()", {});
  if (!collation) return std::unexpected(std::move(collation.error()));
  if (collation->size() != 1) return std::unexpected(std::string("Postgres: query returned an unexpected number of rows"));
  const std::string database_collation = required_text(collation->front(), 0);

  backend::IntrospectedCatalog catalog;
  auto relations = run(relations_sql, schemas);
  if (!relations) return std::unexpected(std::move(relations.error()));
  for (const OwnedRow& row : *relations) {
    std::string schema = required_text(row, 0), name = required_text(row, 1);
    if (!scope.includes(schema, name)) continue;
    backend::IntrospectedTable table;
    const std::string kind = required_text(row, 2);
    table.is_view = kind != "r" && kind != "p";
    table.comment = text_at(row, 3);
    catalog.tables.insert_or_assign({std::move(schema), std::move(name)}, std::move(table));
  }

  auto columns = run(columns_sql, schemas);
  if (!columns) return std::unexpected(std::move(columns.error()));
  for (const OwnedRow& row : *columns) {
    const auto table = catalog.tables.find({required_text(row, 0), required_text(row, 1)});
    if (table == catalog.tables.end()) continue;
    backend::IntrospectedColumn column{.name = required_text(row, 2),
                                       .data_type = required_text(row, 4),
                                       .nullable = bool_at(row, 5),
                                       .default_text = text_at(row, 7)};
    column.base_type = required_text(row, 3);
    if (const auto length = int_at(row, 8); length && *length >= 0) column.max_length = static_cast<std::uint64_t>(*length);
    if (auto name = text_at(row, 10)) column.collation = *name == "default" ? database_collation : std::move(*name);
    const std::string type_name = required_text(row, 11);
    if (type_name == "numeric") {
      column.numeric_precision = non_negative(int_at(row, 12));
      column.numeric_scale = non_negative(int_at(row, 13));
    }
    if (type_name == "time" || type_name == "date" || type_name == "timestamp" || type_name == "timestamptz") {
      column.datetime_precision = non_negative(int_at(row, 14));
    }
    column.auto_generated = bool_at(row, 6) || (column.default_text && column.default_text->starts_with("nextval("));
    column.comment = text_at(row, 9);
    table->second.columns.push_back(std::move(column));
  }

  auto keys = run(keys_sql, schemas);
  if (!keys) return std::unexpected(std::move(keys.error()));
  for (const OwnedRow& row : *keys) {
    const auto table = catalog.tables.find({required_text(row, 0), required_text(row, 1)});
    if (table == catalog.tables.end()) continue;
    backend::IntrospectedTable& entry = table->second;
    std::string constraint = required_text(row, 2);
    const std::string type = required_text(row, 3);
    std::string column = required_text(row, 4);
    if (type == "p") {
      entry.primary_key.push_back(std::move(column));
    } else if (type == "u") {
      entry.unique_constraints[std::move(constraint)].push_back(std::move(column));
    } else if (type == "f") {
      auto [key, fresh] = entry.foreign_keys.try_emplace(std::move(constraint));
      if (fresh) {
        key->second.referenced_schema = required_text(row, 5);
        key->second.referenced_table = required_text(row, 6);
      }
      key->second.columns.emplace_back(std::move(column), required_text(row, 7));
    }
  }

  for (auto& [key, table] : catalog.tables) table.constraint_names.emplace();
  auto names = run(constraint_names_sql, schemas);
  if (!names) return std::unexpected(std::move(names.error()));
  for (const OwnedRow& row : *names) {
    const auto table = catalog.tables.find({required_text(row, 0), required_text(row, 1)});
    if (table == catalog.tables.end()) continue;
    if (!table->second.constraint_names) table->second.constraint_names.emplace();
    table->second.constraint_names->insert(required_text(row, 2));
  }
  return catalog;
}

std::optional<std::string> pg_column_type_verdict(const backend::ColumnLayout& declared,
                                                  const backend::IntrospectedColumn& column) {
  if (!declared.type) return std::nullopt;
  const std::string_view base = column.base_type ? std::string_view(*column.base_type) : std::string_view(column.data_type);
  const auto accepted = accepted_types(*declared.type);
  if (std::ranges::find(accepted, base) == accepted.end()) {
    std::vector<std::string> quoted;
    for (const std::string_view type : accepted) quoted.push_back(fmt::format("`{}`", type));
    return fmt::format("a `{}` column does not store {} exactly; use {}", column.data_type,
                       declared.type->diagnostic_text(), fmt::join(quoted, " or "));
  }
  if (declared.type->kind == EdmKind::encoded && declared.type->scalar_type().kind == ir::ScalarKind::uint128) {
    if ((column.numeric_precision && *column.numeric_precision < 39) || (column.numeric_scale && *column.numeric_scale != 0)) {
      return fmt::format("a `{}` column does not hold every 128-bit unsigned integer; use `numeric(39,0)`", column.data_type);
    }
  }
  if (declared.max_length && column.max_length && *column.max_length < *declared.max_length) {
    return fmt::format(
        "the column keeps at most {} characters and the field declares `length: {}`; widen the column or declare "
        "`length: {}`",
        *column.max_length, *declared.max_length, *column.max_length);
  }
  return std::nullopt;
}

}  // namespace vorel::postgres
