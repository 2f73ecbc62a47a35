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

// The passwords a connection text carries: the URL's user-info password and every `password`
// value (of the URL's query or of the key=value form).
std::vector<std::string> passwords_in(std::string_view url) {
  std::vector<std::string> found;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    const auto start = scheme + 3;
    const auto authority_end = url.find_first_of("/?", start);
    const std::string_view authority =
        url.substr(start, authority_end == std::string_view::npos ? url.npos : authority_end - start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      if (const auto colon = userinfo.find(':'); colon != std::string_view::npos && colon + 1 < userinfo.size())
        found.emplace_back(userinfo.substr(colon + 1));
    }
  }
  for (std::size_t at = url.find("password"); at != std::string_view::npos; at = url.find("password", at + 1)) {
    auto value = at + 8;
    while (value < url.size() && url[value] == ' ') ++value;
    if (value >= url.size() || url[value] != '=') continue;
    ++value;
    while (value < url.size() && url[value] == ' ') ++value;
    const auto end = url.find_first_of(" &", value);
    std::string_view secret = url.substr(value, end == std::string_view::npos ? url.npos : end - value);
    if (!secret.empty() && secret.front() == '\'') secret.remove_prefix(1);
    if (!secret.empty() && secret.back() == '\'') secret.remove_suffix(1);
    if (!secret.empty()) found.emplace_back(secret);
  }
  return found;
}

// The client quotes the whole connection text in some of its parse errors: keep secrets out.
std::string without_secrets(std::string message, std::string_view url) {
  for (const auto& secret : passwords_in(url)) {
    for (auto at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
      message.replace(at, secret.size(), "***");
  }
  return message;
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
    return std::unexpected(pg_client_error_to_exec(without_secrets(std::move(message), url)));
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
