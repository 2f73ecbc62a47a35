#include <vorel/postgres/pg_url.hpp>

#include <libpq-fe.h>

#include <fmt/format.h>

#include <memory>
#include <set>

#include <vorel/postgres/pg_error.hpp>

namespace vorel::postgres {
namespace {

constexpr std::string_view tls_in_url_refusal =
    "Postgres: set TLS with the database's `tls` and `ca_file`, not `sslmode` or `sslrootcert` in the URL";

struct ConninfoFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

const std::set<std::string, std::less<>>& known_keywords() {
  static const std::set<std::string, std::less<>> keywords = [] {
    std::set<std::string, std::less<>> out;
    std::unique_ptr<PQconninfoOption, ConninfoFree> defaults(PQconndefaults());
    for (auto* option = defaults.get(); option && option->keyword; ++option) out.emplace(option->keyword);
    return out;
  }();
  return keywords;
}

// The URL query's option names, decoded only as far as needed to compare them.
std::vector<std::string> query_keys(std::string_view query) {
  std::vector<std::string> keys;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const auto eq = part.find('=');
    if (!part.empty()) keys.emplace_back(part.substr(0, eq));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return keys;
}

}  // namespace

std::expected<PgConnectConfig, ir::ExecError> parse_pg_url(std::string_view url,
                                                           sql::PoolClock::duration connect_timeout) {
  if (url.find('\0') != std::string_view::npos)
    return std::unexpected(pg_client_error_to_exec("the connection URL holds a NUL character"));
  const auto question = url.find('?');
  if (question != std::string_view::npos) {
    std::string_view query = url.substr(question + 1);
    while (true) {
      const auto amp = query.find('&');
      const std::string_view part = query.substr(0, amp);
      if (part.starts_with("sslmode=") || part.starts_with("sslrootcert="))
        return std::unexpected(ir::ExecError::Other{ir::SharedText(tls_in_url_refusal)});
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    // The client refuses unknown URL options with a terse text; name the option and the reason.
    const bool is_uri = url.starts_with("postgresql://") || url.starts_with("postgres://");
    if (is_uri) {
      for (const auto& key : query_keys(url.substr(question + 1))) {
        if (!known_keywords().contains(key))
          return std::unexpected(pg_client_error_to_exec(fmt::format(
              "Postgres: the connection URL option `{}` is not known to this build's PostgreSQL client "
              "(libpq {}); remove it from the URL",
              key, PQlibVersion() / 10000)));
      }
    }
  }
  const std::string text(url);
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, ConninfoFree> options(PQconninfoParse(text.c_str(), &error));
  if (!options) {
    std::string message = error ? error : "out of memory";
    PQfreemem(error);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return std::unexpected(pg_client_error_to_exec(message));
  }
  PgConnectConfig config;
  config.connect_timeout = connect_timeout;
  for (auto* option = options.get(); option->keyword; ++option) {
    if (option->val == nullptr) continue;
    config.params.emplace_back(option->keyword, option->val);
  }
  return config;
}

}  // namespace vorel::postgres
