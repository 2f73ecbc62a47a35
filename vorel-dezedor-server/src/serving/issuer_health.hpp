#pragma once
// What the readiness endpoint reads of an authenticator's named token issuers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorel::server {

/// One issuer's key state as its key refresh records it.
struct IssuerHealth {
  std::optional<std::int64_t> last_success;  // when its keys were last fetched
  std::optional<std::int64_t> stale_since;   // since when its keys are stale
  bool has_keys = false;                     // it holds a key set
};

/// The named issuers of an authenticator; each issuer is read under its own lock.
class IssuerRegistry {
 public:
  virtual ~IssuerRegistry() = default;
  /// Returns every issuer by name, in ascending byte order of the names.
  [[nodiscard]] virtual std::vector<std::pair<std::string, IssuerHealth>> issuer_health() const = 0;
};

}  // namespace vorel::server
