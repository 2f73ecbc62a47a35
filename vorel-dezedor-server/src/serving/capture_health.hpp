#pragma once
// What the liveness endpoint reads of each database's change capture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorel::server {

enum class CaptureState : std::uint8_t { ok, lagging, down, slot_lost };

struct CaptureStatus {
  std::optional<std::uint64_t> lag_bytes;
  std::optional<std::uint64_t> lag_seconds;
  std::uint64_t window_seconds = 0;
  CaptureState state = CaptureState::ok;
};

/// Asked by the endpoint for the current status of a running capture; nothing when it cannot tell.
class CaptureStatusSource {
 public:
  virtual ~CaptureStatusSource() = default;
  [[nodiscard]] virtual std::optional<CaptureStatus> status() const = 0;
};

struct CaptureRunning {
  std::vector<std::string> findings;
  std::weak_ptr<const CaptureStatusSource> probe;  // gone once its supervisor stops
};
struct CaptureFailed {
  std::string message;  // why capture did not start
};
struct CaptureDisabled {
  std::vector<std::string> findings;
};
using CaptureHealth = std::variant<CaptureRunning, CaptureFailed, CaptureDisabled>;

}  // namespace vorel::server
