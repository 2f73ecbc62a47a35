#pragma once
// The read runner a service's engine runs its planned reads with: the backends its opened
// databases bound for it, attached once the databases are open.
#include <atomic>
#include <memory>
#include <mutex>

#include <vorel/odata/read_executor.hpp>

namespace vorel::exec {
class ServiceBackends;
}  // namespace vorel::exec

namespace vorel::server::service_build {

class BackendReads final : public odata::ReadRunner {
 public:
  /// Hands the runner the service's backends; until then every source is described as the
  /// default description and no read runs.
  void bind(std::shared_ptr<exec::ServiceBackends> backends);

  [[nodiscard]] std::uint64_t generation() const noexcept override {
    return generation_.load(std::memory_order_acquire);
  }
  [[nodiscard]] std::unique_ptr<planner::SourceResolver> source_resolver(const odata::ODataEngine& engine) const override;
  [[nodiscard]] std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const odata::ODataEngine& engine, const odata::LoweredRead& read, const planner::PlannedQuery& planned,
      const odata::ExecContext& context) const override;
  [[nodiscard]] std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_owned_read(
      const odata::ODataEngine& engine, const odata::LoweredRead& read, planner::PlannedQuery planned,
      const odata::ExecContext& context) const override;

 private:
  [[nodiscard]] std::shared_ptr<exec::ServiceBackends> backends() const;
  [[nodiscard]] std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_fragments(
      std::vector<ir::Fragment> fragments, std::uint32_t root, const odata::ExecContext& context) const;

  mutable std::mutex mutex_;
  std::shared_ptr<exec::ServiceBackends> backends_;
  std::atomic<std::uint64_t> generation_{0};  // bumped by every bind: reads planned before are planned again
};

}  // namespace vorel::server::service_build
