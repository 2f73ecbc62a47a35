#pragma once
// The executing backends one service reaches, by database name: what the planner asks about a
// source and what the execution layer runs fragments on. "residual" is always there.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <vorel/backend/backend.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::exec {

class ServiceBackends final : public planner::SourceResolver, public backend::DatabaseLookup {
 public:
  ServiceBackends();
  /// Adds the backend a database bound for the service; a later one of the same name replaces it.
  void add(std::string database, std::shared_ptr<const backend::Backend> backend);

  /// Returns the declaration of the source's backend; null for a database the service has not
  /// reached.
  [[nodiscard]] planner::CapabilitiesRef resolve(const planner::SourceKey& source) override;
  [[nodiscard]] std::shared_ptr<const backend::Backend> find(std::string_view database) const override;
  [[nodiscard]] std::size_t size() const noexcept { return backends_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const backend::Backend>, std::less<>> backends_;
};

}  // namespace vorel::exec
