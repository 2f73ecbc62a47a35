#include "service_build/exec_read_runner.hpp"

#include <fmt/format.h>

#include <vorel/exec/read_plan.hpp>

namespace vorel::server::service_build {
namespace {

// Asks the service's backends for each source; the planner holds it for one planning call.
class BackendsResolver final : public planner::SourceResolver {
 public:
  explicit BackendsResolver(std::shared_ptr<exec::ServiceBackends> backends) : backends_(std::move(backends)) {}
  planner::CapabilitiesRef resolve(const planner::SourceKey& source) override { return backends_->resolve(source); }

 private:
  std::shared_ptr<exec::ServiceBackends> backends_;
};

// The read's stream keeps its fragment graph and backends alive as long as it runs.
class OwningReadStream final : public residual::RowStream {
 public:
  OwningReadStream(std::shared_ptr<const ir::FragmentGraph> graph, std::shared_ptr<exec::ServiceBackends> backends,
                   std::unique_ptr<exec::ReadStream> stream)
      : graph_(std::move(graph)), backends_(std::move(backends)), stream_(std::move(stream)) {}
  ~OwningReadStream() override { stream_.reset(); }  // before the graph it reads
  std::optional<residual::RowItem> next() override { return stream_->next(); }

 private:
  std::shared_ptr<const ir::FragmentGraph> graph_;
  std::shared_ptr<exec::ServiceBackends> backends_;
  std::unique_ptr<exec::ReadStream> stream_;
};

class ExecReadRunner final : public odata::ReadRunner {
 public:
  explicit ExecReadRunner(std::shared_ptr<exec::ServiceBackends> backends) : backends_(std::move(backends)) {}

  std::unique_ptr<planner::SourceResolver> source_resolver(const odata::ODataEngine& /*engine*/) const override {
    return std::make_unique<BackendsResolver>(backends_);
  }

  std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const odata::ODataEngine& /*engine*/, const odata::LoweredRead& /*read*/, const planner::PlannedQuery& planned,
      const odata::ExecContext& context) const override {
    // A database the service has not reached yet answers 503 until it is.
    for (const auto& fragment : planned.fragments) {
      if (backends_->find(fragment.database.view()) == nullptr) {
        return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{
            ir::SharedText(fmt::format("the database `{}` has not been reached", fragment.database.view()))}));
      }
    }
    auto graph = std::make_shared<const ir::FragmentGraph>(ir::FragmentGraph{planned.fragments, planned.root_fragment});
    auto stream = exec::run_read_plan(*graph, *backends_, read_exec_context(context));
    if (!stream) return std::unexpected(std::move(stream.error()));
    return std::make_unique<OwningReadStream>(std::move(graph), backends_, std::move(*stream));
  }

 private:
  std::shared_ptr<exec::ServiceBackends> backends_;
};

}  // namespace

backend::ExecContext read_exec_context(const odata::ExecContext& context) {
  const odata::EngineLimits& limits = context.settings.limits;
  backend::ExecContext out;
  out.time_budget = std::chrono::seconds(limits.statement_timeout.seconds) +
                    std::chrono::nanoseconds(limits.statement_timeout.nanoseconds);
  out.residual_rows = limits.residual_rows;
  out.max_in_set = limits.max_list_items;
  out.max_insert_rows = limits.max_insert_rows;
  out.max_traverse_nodes = limits.max_traverse_nodes;
  out.max_traverse_rows = limits.max_traverse_rows;
  out.max_traverse_depth = limits.max_traverse_depth;
  return out;
}

std::shared_ptr<const odata::ReadRunner> exec_read_runner(std::shared_ptr<exec::ServiceBackends> backends) {
  return std::make_shared<ExecReadRunner>(std::move(backends));
}

}  // namespace vorel::server::service_build
