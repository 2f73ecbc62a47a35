#pragma once
// The choices a service's `security` section makes that the model build also reads: what an
// access kind no rule declares gets, and who may send request calculations.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vorel::config {

/// What a kind of access no rule declares gets: refused (closed) or allowed (open).
enum class UndeclaredAccess : std::uint8_t { closed, open };

struct RequestCalculationsDisabled {};
struct RequestCalculationsForReaders {};
struct RequestCalculationRoles {
  std::vector<std::string> roles;  // never empty, no blank ends
};
using RequestCalculationPolicy =
    std::variant<RequestCalculationsDisabled, RequestCalculationsForReaders, RequestCalculationRoles>;

}  // namespace vorel::config
