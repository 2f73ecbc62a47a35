#include <gtest/gtest.h>

#include <cstdlib>

#include <vorel/backend/provider.hpp>
#include <vorel/postgres/pg_options.hpp>
#include <vorel/postgres/pg_provider.hpp>

#include "pg_catalog.hpp"
#include "pg_probe.hpp"

namespace vorel::postgres {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

std::optional<platform::Json> json(std::string_view text) { return platform::parse_json(text).value(); }

TEST(PgOptions, MalformedOptionsAreRefusedWithTheReadersMessage) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> pool_max;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"null", std::nullopt, ""},
      {"{}", std::nullopt, ""},
      {R"({"single_statement": null, "max_tracked_reads": 5})", 10, ""},
      {"[1]", std::nullopt, "options: invalid type: sequence, expected struct Options"},
      {R"({"single_statement": "yes"})", std::nullopt, R"(options: invalid type: string "yes", expected a boolean)"},
      {R"({"max_tracked_reads": -1})", std::nullopt, "options: invalid value: integer `-1`, expected u32"},
      {R"({"max_tracked_reads": 4294967296})", std::nullopt, "options: invalid value: integer `4294967296`, expected u32"},
      {R"({"max_tracked_reads": 2.5})", std::nullopt, "options: invalid type: floating point `2.5`, expected u32"},
      {R"({"single_statement": true, "other": 1})", std::nullopt,
       "options: unknown field `other`, expected `single_statement` or `max_tracked_reads`"},
      {R"({"max_tracked_reads": 6})", 10, "options.max_tracked_reads must be positive and at most half of pool.max (10)"},
      {R"({"max_tracked_reads": 0})", 10, "options.max_tracked_reads must be positive and at most half of pool.max (10)"},
      {R"({"max_tracked_reads": 6})", 12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = checked_pg_options(json(c.text), c.pool_max);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.message);
    }
  }
}

TEST(PgProvider, ConnectionSettingsNeedAUrlOrTheParts) {
  const auto provider = postgres_provider();
  EXPECT_EQ(provider->name(), "postgres");
  EXPECT_EQ(provider->check_connection_settings(config::DatabaseSection{.kind = "postgres", .url_file = "db.url"}),
            std::nullopt);
  EXPECT_EQ(provider->check_connection_settings(config::DatabaseSection{.kind = "postgres"}),
            "a `postgres` database needs `url_env`, `url_file` or the parts form (`host`, `user`, ...)");
  // The options are checked before the connection settings.
  config::DatabaseSection zero{.kind = "postgres"};
  zero.options = json(R"({"max_tracked_reads": 0})");
  EXPECT_EQ(provider->check_connection_settings(zero),
            "options.max_tracked_reads must be positive and at most half of pool.max (10)");
}

TEST(PgProvider, TheLoweringContextNeedsReadableOptions) {
  const auto provider = postgres_provider();
  config::DatabaseSection section{.kind = "postgres", .url_env = "UNUSED"};
  const auto caps = provider->lowering_context(section, std::nullopt);
  ASSERT_NE(caps, nullptr);
  // Without a table there is nothing to filter yet: the declaration holds only the dialect's own.
  EXPECT_FALSE(caps->filter.has_value());
  section.options = json(R"({"single_statement": "yes"})");
  EXPECT_EQ(provider->lowering_context(section, std::nullopt), nullptr);
}

TEST(PgProbeType, CatalogTypesReadAsTheirCounterparts) {
  struct Case {
    std::string_view base;
    EdmKind kind;
  };
  const Case cases[] = {
      {"integer", EdmKind::int64},       {"bigint", EdmKind::int64},      {"numeric", EdmKind::decimal},
      {"double precision", EdmKind::double_}, {"boolean", EdmKind::boolean}, {"date", EdmKind::date},
      {"timestamp with time zone", EdmKind::date_time_offset}, {"time without time zone", EdmKind::time_of_day},
      {"uuid", EdmKind::guid},            {"bytea", EdmKind::binary},      {"character varying", EdmKind::string},
      {"tsvector", EdmKind::string},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    backend::IntrospectedColumn column{.name = "c", .data_type = std::string(c.base)};
    column.base_type = std::string(c.base);
    EXPECT_EQ(pg_probe_type(column).kind, c.kind);
  }
  backend::IntrospectedColumn money{.name = "m", .data_type = "numeric(12,2)"};
  money.base_type = "numeric";
  money.numeric_precision = 12;
  money.numeric_scale = 2;
  EXPECT_EQ(pg_probe_type(money), EdmType::decimal(12, 2));
}

TEST(PgProvider, OpeningRefusesTlsSettingsInTheUrlBeforeConnecting) {
  struct Case {
    std::string url;
    bool refused;
  };
  // Port 1 answers nothing, so an accepted URL fails at the connection instead.
  const Case cases[] = {
      {"postgresql://u@127.0.0.1:1/db?sslmode=require", true},
      {"postgresql://u@127.0.0.1:1/db?application_name=x&sslrootcert=ca.pem", true},
      {"postgresql://u@127.0.0.1:1/db?application_name=x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ::setenv("VDE_PG_PROVIDER_TEST_URL", c.url.c_str(), 1);
    config::DatabaseSection section{.kind = "postgres", .url_env = "VDE_PG_PROVIDER_TEST_URL",
                                    .tls = config::TlsSetting::disable};
    section.pool.connect_timeout = config::ConfigDuration{.seconds = 2};
    auto opened = postgres_provider()->open(backend::OpenRequest{.database = "main", .section = &section});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("Postgres: ")) << opened.error();
    EXPECT_EQ(opened.error().find("set TLS with the database's `tls` and `ca_file`, not `sslmode` or `sslrootcert` in "
                                  "the URL") != std::string::npos,
              c.refused)
        << opened.error();
  }
}

TEST(PgProvider, UrlHostDropsTheUserThePortAndIpv6Brackets) {
  EXPECT_EQ(url_host("postgresql://u:p@db.internal:5432/x?a=b"), "db.internal");
  EXPECT_EQ(url_host("postgres://u:p@w@[::1]:5432/x"), "::1");
  EXPECT_EQ(url_host("postgres://host#frag"), "host");
}

backend::IntrospectedColumn pg_column(std::string data_type, std::string base_type,
                                      std::optional<std::uint64_t> max_length = std::nullopt,
                                      std::optional<std::uint32_t> precision = std::nullopt,
                                      std::optional<std::uint32_t> scale = std::nullopt) {
  backend::IntrospectedColumn column{.name = "c", .data_type = std::move(data_type)};
  column.base_type = std::move(base_type);
  column.max_length = max_length;
  column.numeric_precision = precision;
  column.numeric_scale = scale;
  return column;
}

TEST(PgColumnType, ColumnsAreJudgedByTheirTypeWithoutModifiers) {
  const EdmType uint128_key = EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::uint128, "decimal"));
  const EdmType int64_key = EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::int64, "decimal"));
  struct Case {
    EdmType type;
    std::optional<std::uint32_t> length;
    backend::IntrospectedColumn column;
    std::string message;  // empty: compatible
  };
  const Case cases[] = {
      {EdmType::of(EdmKind::int16), {}, pg_column("bigint", "bigint"), ""},
      {EdmType::of(EdmKind::int64), {}, pg_column("smallint", "smallint"), ""},
      {EdmType::of(EdmKind::single), {}, pg_column("double precision", "double precision"), ""},
      {EdmType::of(EdmKind::double_), {}, pg_column("real", "real"),
       "a `real` column does not store Double exactly; use `double precision`"},
      {EdmType::of(EdmKind::string), {}, pg_column("character(10)", "character"),
       "a `character(10)` column does not store String exactly; use `text` or `character varying`"},
      {EdmType::of(EdmKind::date_time_offset), {}, pg_column("timestamp without time zone", "timestamp without time zone"), ""},
      {EdmType::of(EdmKind::time_of_day), {}, pg_column("time with time zone", "time with time zone"),
       "a `time with time zone` column does not store TimeOfDay exactly; use `time without time zone`"},
      {EdmType::decimal(4, 2), {}, pg_column("numeric(20,10)", "numeric", {}, 20, 10), ""},
      {uint128_key, {}, pg_column("numeric(39,0)", "numeric", {}, 39, 0), ""},
      {uint128_key, {}, pg_column("numeric", "numeric"), ""},
      {uint128_key, {}, pg_column("numeric(38,0)", "numeric", {}, 38, 0),
       "a `numeric(38,0)` column does not hold every 128-bit unsigned integer; use `numeric(39,0)`"},
      {uint128_key, {}, pg_column("numeric(40,2)", "numeric", {}, 40, 2),
       "a `numeric(40,2)` column does not hold every 128-bit unsigned integer; use `numeric(39,0)`"},
      {int64_key, {}, pg_column("numeric", "numeric"),
       "a `numeric` column does not store Encoded(Codec { stored: Int64, form: Decimal }) exactly; use `bigint`"},
      {EdmType::of(EdmKind::string), 40, pg_column("character varying(30)", "character varying", 30),
       "the column keeps at most 30 characters and the field declares `length: 40`; widen the column or declare "
       "`length: 30`"},
      {EdmType::of(EdmKind::string), 30, pg_column("character varying(30)", "character varying", 30), ""},
      {EdmType::of(EdmKind::string), 30, pg_column("text", "text"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column.data_type);
    const backend::ColumnLayout declared{.property = "c", .name = "c", .type = c.type, .max_length = c.length};
    const auto verdict = pg_column_type_verdict(declared, c.column);
    if (c.message.empty()) {
      EXPECT_EQ(verdict, std::nullopt) << *verdict;
    } else {
      EXPECT_EQ(verdict.value_or(""), c.message);
    }
  }
}

}  // namespace
}  // namespace vorel::postgres
