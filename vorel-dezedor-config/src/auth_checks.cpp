#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include <vorel/config/config_checks.hpp>
#include <vorel/platform/ascii_case.hpp>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

CheckResult check_issuer(std::string_view alias, const IssuerSection& issuer, std::set<std::string>& seen) {
  if (!is_simple_name(alias)) {
    return std::unexpected(std::string("alias must contain only letters, digits, underscores and hyphens"));
  }
  if (!seen.insert(issuer.issuer).second) return std::unexpected(std::string("duplicate issuer identifier"));
  const bool blank_audience = std::any_of(issuer.audience.begin(), issuer.audience.end(), [](const auto& a) { return a.empty(); });
  if (issuer.issuer.empty() || issuer.audience.empty() || blank_audience) {
    return std::unexpected(std::string("issuer and audience must be nonempty"));
  }
  const int sources = int(issuer.secret_env.has_value()) + int(issuer.public_key_file.has_value()) +
                      int(issuer.jwks_file.has_value());
  if (sources > 1) return std::unexpected(std::string("name at most one local key source"));
  if (issuer.ca_file && sources > 0) {
    return std::unexpected(std::string("ca_file applies only to discovery, not a local key source"));
  }
  if (issuer.user_claim.empty() || issuer.roles_claim.empty()) {
    return std::unexpected(std::string("claim names must be nonempty"));
  }
  return check_issuer_url(issuer.issuer);
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '[' || c == ']' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

CheckResult check_issuer_url(std::string_view text) {
  const auto not_absolute = [] { return std::unexpected(std::string("issuer must be an absolute HTTPS URL")); };
  const auto not_plain_https = [] {
    return std::unexpected(std::string("issuer must be an absolute HTTPS URL without credentials, query or fragment"));
  };
  const std::string_view url = platform::trim_unicode_space(text);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return not_absolute();
  }
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return not_absolute();
    scheme.push_back(platform::ascii_lower(c));
  }
  std::string_view rest = url.substr(colon + 1);
  const bool special = scheme == "https" || scheme == "http" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  if (!special) {
    // Opaque or non-special URLs parse, but they are not HTTPS and may have no host.
    return not_plain_https();
  }
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = host_port;
  if (!host_port.empty() && host_port.front() != '[') {
    const std::size_t port_colon = host_port.rfind(':');
    if (port_colon != std::string_view::npos) {
      host = host_port.substr(0, port_colon);
      for (char c : host_port.substr(port_colon + 1)) {
        if (c < '0' || c > '9') return not_absolute();
      }
    }
  }
  if (host.empty()) return not_absolute();
  for (char c : host) {
    if (!is_host_character(c)) return not_absolute();
  }
  const bool credentials = at != std::string_view::npos;
  const bool query_or_fragment = after.find_first_of("?#") != std::string_view::npos;
  if (scheme != "https" || credentials || query_or_fragment) return not_plain_https();
  return {};
}

CheckResult validate_auth(const Config& config) {
  const AuthSection& auth = config.auth;
  if (auth.jwt && auth.issuers) return std::unexpected(std::string("auth: jwt and issuers cannot be mixed"));
  const bool has_verifier = auth.jwt || auth.issuers;
  if ((auth.kind == AuthSection::Kind::jwt) != has_verifier) {
    return std::unexpected(std::string("auth: kind jwt requires exactly one of jwt or issuers"));
  }
  if (auth.issuers) {
    if (auth.issuers->empty()) return std::unexpected(std::string("auth.issuers: name at least one issuer"));
    std::set<std::string> seen;
    for (const auto& [alias, issuer] : *auth.issuers) {
      if (auto checked = check_issuer(alias, issuer, seen); !checked) {
        return std::unexpected(fmt::format("auth.issuers.{}: {}", alias, checked.error()));
      }
    }
  } else if (auth.leeway_seconds || !auth.algorithms.empty()) {
    return std::unexpected(std::string("auth.algorithms and auth.leeway_seconds apply only to named issuers"));
  }
  for (const auto& [name, service] : config.services) {
    if (service.issuers) {
      for (const auto& alias : *service.issuers) {
        if (!auth.issuers || !auth.issuers->contains(alias)) {
          return std::unexpected(fmt::format("services.{}.issuers: unknown issuer `{}`", name, alias));
        }
      }
      if (!auth.issuers) return std::unexpected(fmt::format("services.{}.issuers requires auth.issuers", name));
    }
    for (const auto& [set_name, set] : service.security.sets) {
      if (!set.owner_issuer && auth.issuers && set.owner) {
        return std::unexpected(
            fmt::format("services.{}.security.{}: owner requires owner_issuer with named issuers", name, set_name));
      }
      if (set.owner_issuer && (!auth.issuers || !set.owner)) {
        return std::unexpected(
            fmt::format("services.{}.security.{}.owner_issuer requires owner and named issuers", name, set_name));
      }
      if (set.owner_issuer && set.owner && (set.owner_issuer->empty() || *set.owner_issuer == *set.owner)) {
        return std::unexpected(fmt::format(
            "services.{}.security.{}: owner_issuer must name a distinct nonempty property", name, set_name));
      }
    }
  }
  return {};
}

}  // namespace vorel::config
