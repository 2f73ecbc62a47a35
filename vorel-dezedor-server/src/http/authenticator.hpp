#pragma once
// Who the caller of a service request is. The development kinds live here; bearer tokens come
// with their own authenticator behind the same interface.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/odata/request_facts.hpp>

#include "http/pipeline_settings.hpp"
#include "serving/issuer_health.hpp"

namespace vorel::server {

struct AuthRefusal {
  unsigned status = 401;
  std::string message;
  std::optional<std::string> challenge;  // for `WWW-Authenticate`
};

struct Anonymous {};

/// A signed-in caller is the engine's own caller record, handed on unchanged.
using AuthOutcome = std::variant<Anonymous, odata::Caller, AuthRefusal>;

/// Reads one request header's first value; none when absent.
class HeaderLookup {
 public:
  virtual ~HeaderLookup() = default;
  [[nodiscard]] virtual std::optional<std::string_view> first(std::string_view name) const = 0;
};

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  /// Checks a request's headers against the issuers a service accepts (none: the service names none).
  [[nodiscard]] virtual AuthOutcome authenticate(const HeaderLookup& headers,
                                                 const std::vector<std::string>* issuers) const = 0;
  /// Returns the `WWW-Authenticate` challenge, or none.
  [[nodiscard]] virtual std::optional<std::string> challenge() const = 0;
  /// Returns the kind's label for events.
  [[nodiscard]] virtual std::string_view kind_label() const = 0;
  /// Returns the named token issuers, or null when the authenticator has none.
  [[nodiscard]] virtual const IssuerRegistry* as_issuers() const { return nullptr; }
};

/// Builds the authenticator of the configured development kind.
[[nodiscard]] std::shared_ptr<const Authenticator> build_authenticator(const AuthSettings& settings);

}  // namespace vorel::server
