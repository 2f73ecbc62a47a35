#include "service_build/source_registry.hpp"

namespace vorel::server::service_build {

SourceRegistry initial_source_registry(std::span<const OpenedDatabaseSource> databases) {
  SourceRegistry registry;
  registry.insert_or_assign(std::string(residual_source_name),
                            std::make_shared<const RegisteredSource>(RegisteredSource{}));
  for (const OpenedDatabaseSource& database : databases) {
    registry.insert_or_assign(database.name, std::make_shared<const RegisteredSource>(RegisteredSource{
                                                 .kind = RegisteredSource::Kind::database,
                                                 .database = database.database}));
  }
  return registry;
}

bool EngineCell::fill(std::weak_ptr<const odata::ODataEngine> engine) {
  std::lock_guard lock(mutex_);
  if (filled_) return false;
  filled_ = true;
  engine_ = std::move(engine);
  return true;
}

std::shared_ptr<const odata::ODataEngine> EngineCell::engine() const {
  std::lock_guard lock(mutex_);
  return engine_.lock();
}

bool EngineCell::filled() const {
  std::lock_guard lock(mutex_);
  return filled_;
}

}  // namespace vorel::server::service_build
