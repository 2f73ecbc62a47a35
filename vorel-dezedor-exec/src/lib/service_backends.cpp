#include <vorel/exec/service_backends.hpp>

#include <vorel/backend/store_backend.hpp>

namespace vorel::exec {

ServiceBackends::ServiceBackends() {
  // The residual backend of a service works on a store of its own that holds no tables.
  backends_.emplace("residual", std::make_shared<const backend::StoreBackend>(residual::MemStore()));
}

void ServiceBackends::add(std::string database, std::shared_ptr<const backend::Backend> backend) {
  backends_.insert_or_assign(std::move(database), std::move(backend));
}

planner::CapabilitiesRef ServiceBackends::resolve(const planner::SourceKey& source) {
  const auto found = backends_.find(source.backend.view());
  if (found == backends_.end()) return nullptr;
  return found->second->capabilities(ir::SourceRef{source.set, source.backend});
}

std::shared_ptr<const backend::Backend> ServiceBackends::find(std::string_view database) const {
  const auto found = backends_.find(database);
  return found == backends_.end() ? nullptr : found->second;
}

}  // namespace vorel::exec
