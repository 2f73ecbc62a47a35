#include <vorel/postgres/pg_url.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vorel::postgres {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view tls_refusal =
    "backend error: Postgres: set TLS with the database's `tls` and `ca_file`, not `sslmode` or `sslrootcert` in the "
    "URL";

TEST(ParsePgUrl, RefusesTlsParametersInTheUrlQuery) {
  const std::string_view refused[] = {
      "postgresql://u@h/db?sslmode=require",
      "postgresql://u@h/db?application_name=x&sslrootcert=/etc/ca.pem",
      "postgresql://u@h/db?sslmode=",
  };
  for (const auto url : refused) {
    const auto parsed = parse_pg_url(url, 5s);
    ASSERT_FALSE(parsed) << url;
    EXPECT_EQ(parsed.error().text(), tls_refusal) << url;
  }
}

TEST(ParsePgUrl, PassesOtherKeysAndTheKeyValueForm) {
  const std::string_view accepted[] = {
      "postgresql://u:p@h:5433/db?application_name=x&sslcert=/c.pem",
      "host=h dbname=db sslmode=require",  // no query part: the TLS settings override it at connect
  };
  for (const auto url : accepted) {
    const auto parsed = parse_pg_url(url, 3s);
    ASSERT_TRUE(parsed) << url << ": " << parsed.error().text();
    EXPECT_EQ(parsed->connect_timeout, 3s);
    const auto has = [&](std::string_view key, std::string_view value) {
      return std::ranges::any_of(parsed->params, [&](const auto& kv) { return kv.first == key && kv.second == value; });
    };
    EXPECT_TRUE(has("host", "h"));
    EXPECT_TRUE(has("dbname", "db"));
  }
}

TEST(ParsePgUrl, NamesOptionsTheClientDoesNotKnow) {
  // Upper-case spellings pass the TLS check and then meet the unknown-option check.
  for (const std::string_view key : {"sslnegotiation", "SSLMODE", "load_balance_hosts"}) {
    const std::string url = "postgresql://u@h/db?" + std::string(key) + "=x";
    const auto parsed = parse_pg_url(url, 5s);
    ASSERT_FALSE(parsed) << key;
    EXPECT_NE(parsed.error().text().find("option `" + std::string(key) + "` is not known"), std::string::npos)
        << parsed.error().text();
  }
}

TEST(ParsePgUrl, CarriesTheClientsTextForAMalformedUrl) {
  const auto parsed = parse_pg_url("postgresql://u@[::1/db", 5s);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().text().starts_with("backend error: ")) << parsed.error().text();
  EXPECT_GT(parsed.error().text().size(), std::string_view("backend error: ").size());
}

TEST(ParsePgUrl, KeepsPasswordsOutOfTheClientsParseErrors) {
  // The client quotes the whole text in these errors.
  const std::pair<std::string_view, bool> cases[] = {
      // the text, and whether the client's message quotes it
      {"postgresql://u:s3cret@[::1/db", true},
      {"postgresql://u@h/db?password=s3cr%zt", true},
      {"postgresql://u@[::1/db?password=s3cret", true},
      {"host=h password = 's3cret' port='5", false},
  };
  for (const auto& [url, quoted] : cases) {
    const auto parsed = parse_pg_url(url, std::chrono::seconds(5));
    ASSERT_FALSE(parsed) << url;
    EXPECT_EQ(parsed.error().text().find("s3cr"), std::string::npos) << parsed.error().text();
    EXPECT_EQ(parsed.error().text().find("***") != std::string::npos, quoted) << parsed.error().text();
  }
}

}  // namespace
}  // namespace vorel::postgres
