#include "http/authenticator.hpp"

#include <algorithm>

#include "http/header_text.hpp"

namespace vorel::server {
namespace {

class AnonymousAuthenticator final : public Authenticator {
 public:
  AuthOutcome authenticate(const HeaderLookup&, const std::vector<std::string>*) const override { return Anonymous{}; }
  std::optional<std::string> challenge() const override { return std::nullopt; }
  std::string_view kind_label() const override { return "anonymous"; }
};

// Every caller is the configured user with the configured roles.
class FixedAuthenticator final : public Authenticator {
 public:
  FixedAuthenticator(std::optional<std::string> user, std::vector<std::string> roles)
      : user_(std::move(user)), roles_(std::move(roles)) {
    std::ranges::sort(roles_);
    roles_.erase(std::unique(roles_.begin(), roles_.end()), roles_.end());
  }
  AuthOutcome authenticate(const HeaderLookup&, const std::vector<std::string>*) const override {
    if (!user_) return Anonymous{};
    return odata::Caller{.user_id = *user_, .roles = roles_};
  }
  std::optional<std::string> challenge() const override { return std::nullopt; }
  std::string_view kind_label() const override { return "fixed"; }

 private:
  std::optional<std::string> user_;
  std::vector<std::string> roles_;
};

// The caller names itself and its roles in two request headers; without the user header the
// caller is anonymous.
class DevHeadersAuthenticator final : public Authenticator {
 public:
  DevHeadersAuthenticator(std::string user_header, std::string roles_header)
      : user_header_(std::move(user_header)), roles_header_(std::move(roles_header)) {}
  AuthOutcome authenticate(const HeaderLookup& headers, const std::vector<std::string>*) const override {
    const auto user = headers.first(user_header_);
    if (!user || !is_header_text(*user) || trim(*user).empty()) return Anonymous{};
    odata::Caller caller{.user_id = std::string(trim(*user))};
    if (const auto roles = headers.first(roles_header_); roles && is_header_text(*roles)) {
      std::string_view rest = *roles;
      for (;;) {
        const auto comma = rest.find(',');
        const std::string_view role = trim(rest.substr(0, comma));
        if (!role.empty() && std::ranges::find(caller.roles, role) == caller.roles.end()) {
          caller.roles.emplace_back(role);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return caller;
  }
  std::optional<std::string> challenge() const override { return std::nullopt; }
  std::string_view kind_label() const override { return "dev-headers (NOT FOR PRODUCTION)"; }

 private:
  static std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }

  std::string user_header_;
  std::string roles_header_;
};

// Bearer tokens are verified by their own authenticator, which is not part of this server yet;
// until then a service that asks for them admits nobody rather than everybody.
class BearerUnavailableAuthenticator final : public Authenticator {
 public:
  AuthOutcome authenticate(const HeaderLookup&, const std::vector<std::string>*) const override {
    return AuthRefusal{401, "bearer tokens cannot be verified by this server yet", std::string("Bearer")};
  }
  std::optional<std::string> challenge() const override { return std::string("Bearer"); }
  std::string_view kind_label() const override { return "jwt"; }
};

}  // namespace

std::shared_ptr<const Authenticator> build_authenticator(const AuthSettings& settings) {
  switch (settings.kind) {
    case AuthKind::fixed:
      return std::make_shared<FixedAuthenticator>(settings.user, settings.roles);
    case AuthKind::dev_headers:
      return std::make_shared<DevHeadersAuthenticator>(settings.user_header, settings.roles_header);
    case AuthKind::bearer:
      return std::make_shared<BearerUnavailableAuthenticator>();
    case AuthKind::anonymous:
      break;
  }
  return std::make_shared<AnonymousAuthenticator>();
}

}  // namespace vorel::server
