#pragma once
// The sources a service's plans run on, by name, and the set-once cell through which a service's
// virtual sources reach its finished engine.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vorel::backend {
class OpenedDatabase;
}  // namespace vorel::backend

namespace vorel::odata {
class ODataEngine;
}  // namespace vorel::odata

namespace vorel::server::service_build {

inline constexpr std::string_view residual_source_name = "residual";

/// One source plans run on. The in-memory store behind "residual" and the virtual-source
/// backends are not part of this server yet, so only opened databases carry an object.
struct RegisteredSource {
  enum class Kind : std::uint8_t { residual, database, virtual_source };
  Kind kind = Kind::residual;
  std::shared_ptr<backend::OpenedDatabase> database;  // Kind::database only
};

/// Sources by name, in byte order; a later registration under a name replaces the earlier one.
using SourceRegistry = std::map<std::string, std::shared_ptr<const RegisteredSource>, std::less<>>;

/// An opened database of the service, as its entry holds it.
struct OpenedDatabaseSource {
  std::string name;
  std::shared_ptr<backend::OpenedDatabase> database;
};

/// Returns a registry holding "residual" and then each opened database under its name, in order.
[[nodiscard]] SourceRegistry initial_source_registry(std::span<const OpenedDatabaseSource> databases);

/// The link from a service's virtual sources to its finished engine: empty while the service is
/// built, so that no script can call into a half-built service, and filled once at its end.
class EngineCell {
 public:
  /// Fills the cell; a second fill is ignored and returns false.
  bool fill(std::weak_ptr<const odata::ODataEngine> engine);
  /// Returns the engine, or nullptr while the cell is empty or the engine is gone.
  [[nodiscard]] std::shared_ptr<const odata::ODataEngine> engine() const;
  [[nodiscard]] bool filled() const;

 private:
  mutable std::mutex mutex_;
  bool filled_ = false;
  std::weak_ptr<const odata::ODataEngine> engine_;
};

}  // namespace vorel::server::service_build
