#include <array>
#include <limits>
#include <string_view>

#include "section_readers.hpp"

namespace vorel::config {
namespace {

using yaml::read_optional_text;
using yaml::read_record;
using yaml::read_text;
using yaml::read_text_list;

ReadResult<JwtSection> read_jwt_section(const Value& value) {
  JwtSection section;
  constexpr std::array<std::string_view, 9> keys = {"secret_env", "public_key_file", "jwks_file",
                                                    "algorithms", "audience",        "issuer",
                                                    "user_claim", "roles_claim",     "leeway_seconds"};
  auto read = read_record(value, "JwtSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "secret_env") return assign(read_optional_text(field), section.secret_env);
    if (key == "public_key_file") return assign(read_optional_text(field), section.public_key_file);
    if (key == "jwks_file") return assign(read_optional_text(field), section.jwks_file);
    if (key == "algorithms") return assign(read_text_list(field), section.algorithms);
    if (key == "audience") return assign(read_text_list(field), section.audience);
    if (key == "issuer") return assign(read_text_list(field), section.issuer);
    if (key == "user_claim") return assign(read_text(field), section.user_claim);
    if (key == "roles_claim") return assign(read_text(field), section.roles_claim);
    return assign(yaml::read_unsigned(field, u64_max, "u64"), section.leeway_seconds);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<IssuerSection> read_issuer_section(const Value& value) {
  IssuerSection section;
  bool has_issuer = false;
  bool has_audience = false;
  constexpr std::array<std::string_view, 9> keys = {"issuer",     "audience", "secret_env",
                                                    "public_key_file", "jwks_file", "ca_file",
                                                    "user_claim", "roles_claim", "roles"};
  auto read = read_record(value, "IssuerSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "issuer") {
      has_issuer = true;
      return assign(read_text(field), section.issuer);
    }
    if (key == "audience") {
      has_audience = true;
      return assign(read_text_list(field), section.audience);
    }
    if (key == "secret_env") return assign(read_optional_text(field), section.secret_env);
    if (key == "public_key_file") return assign(read_optional_text(field), section.public_key_file);
    if (key == "jwks_file") return assign(read_optional_text(field), section.jwks_file);
    if (key == "ca_file") return assign(read_optional_text(field), section.ca_file);
    if (key == "user_claim") return assign(read_text(field), section.user_claim);
    if (key == "roles_claim") return assign(read_text(field), section.roles_claim);
    return assign(read_text_list(field), section.roles);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_issuer) return std::unexpected(yaml::missing_field(value, "issuer"));
  if (!has_audience) return std::unexpected(yaml::missing_field(value, "audience"));
  return section;
}

}  // namespace

std::string_view auth_kind_name(AuthSection::Kind kind) {
  switch (kind) {
    case AuthSection::Kind::anonymous:
      return "anonymous";
    case AuthSection::Kind::fixed:
      return "fixed";
    case AuthSection::Kind::dev_headers:
      return "dev-headers";
    case AuthSection::Kind::jwt:
      return "jwt";
  }
  return "anonymous";
}

bool signs_in_without_credentials(const AuthSection& auth) {
  return auth.kind == AuthSection::Kind::dev_headers || auth.kind == AuthSection::Kind::fixed;
}

ReadResult<AuthSection> read_auth_section(const Value& value) {
  AuthSection section;
  constexpr std::array<std::string_view, 10> keys = {"issuers", "algorithms",  "leeway_seconds", "kind",
                                                     "user",    "roles",       "user_header",    "roles_header",
                                                     "jwt",     "allow_insecure"};
  auto read = read_record(value, "AuthSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "issuers") {
      if (field.is_null()) return {};
      return assign(yaml::read_named_map<IssuerSection>(field, read_issuer_section), section.issuers);
    }
    if (key == "algorithms") return assign(read_text_list(field), section.algorithms);
    if (key == "leeway_seconds") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), section.leeway_seconds);
    if (key == "kind") {
      constexpr std::array<std::string_view, 4> kinds = {"anonymous", "fixed", "dev-headers", "jwt"};
      auto kind = yaml::read_variant(field, kinds, "enum AuthKind");
      if (!kind) return std::unexpected(std::move(kind.error()));
      section.kind = static_cast<AuthSection::Kind>(*kind);
      return {};
    }
    if (key == "user") return assign(read_optional_text(field), section.user);
    if (key == "roles") return assign(read_text_list(field), section.roles);
    if (key == "user_header") return assign(read_optional_text(field), section.user_header);
    if (key == "roles_header") return assign(read_optional_text(field), section.roles_header);
    if (key == "jwt") {
      if (field.is_null()) return {};
      return assign(read_jwt_section(field), section.jwt);
    }
    return assign(yaml::read_bool(field), section.allow_insecure);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

}  // namespace vorel::config
