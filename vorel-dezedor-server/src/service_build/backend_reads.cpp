#include "service_build/backend_reads.hpp"

#include <chrono>

#include <fmt/format.h>

#include <vorel/exec/read_plan.hpp>
#include <vorel/exec/service_backends.hpp>
#include <vorel/odata/exec_context.hpp>

namespace vorel::server::service_build {
namespace {

// The planner may ask from any request thread; the backends answer without changing.
class SharedResolver final : public planner::SourceResolver {
 public:
  explicit SharedResolver(std::shared_ptr<exec::ServiceBackends> backends) : backends_(std::move(backends)) {}
  planner::CapabilitiesRef resolve(const planner::SourceKey& source) override {
    return backends_->resolve(source);
  }

 private:
  std::shared_ptr<exec::ServiceBackends> backends_;
};

// The read's stream keeps its graph and the backends it runs on alive.
class OwnedRead final : public residual::RowStream {
 public:
  OwnedRead(std::shared_ptr<exec::ServiceBackends> backends, std::unique_ptr<ir::FragmentGraph> graph)
      : backends_(std::move(backends)), graph_(std::move(graph)) {}
  void start(std::unique_ptr<exec::ReadStream> stream) { stream_ = std::move(stream); }
  std::optional<residual::RowItem> next() override { return stream_->next(); }

 private:
  std::shared_ptr<exec::ServiceBackends> backends_;
  std::unique_ptr<ir::FragmentGraph> graph_;
  std::unique_ptr<exec::ReadStream> stream_;  // dropped first: it reads the graph
};

backend::ExecContext backend_context(const odata::ExecContext& context) {
  const odata::EngineLimits& limits = context.settings.limits;
  backend::ExecContext out;
  out.residual_rows = limits.residual_rows;
  out.max_in_set = limits.max_list_items;
  out.max_insert_rows = limits.max_insert_rows;
  out.max_traverse_nodes = limits.max_traverse_nodes;
  out.max_traverse_rows = limits.max_traverse_rows;
  out.max_traverse_depth = limits.max_traverse_depth;
  out.time_budget = std::chrono::seconds(limits.statement_timeout.seconds) +
                    std::chrono::nanoseconds(limits.statement_timeout.nanoseconds);
  for (const auto& [number, value] : context.bound) out.params.insert_or_assign(ir::ParamId(number), value);
  return out;
}

}  // namespace

void BackendReads::bind(std::shared_ptr<exec::ServiceBackends> backends) {
  std::lock_guard lock(mutex_);
  backends_ = std::move(backends);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<exec::ServiceBackends> BackendReads::backends() const {
  std::lock_guard lock(mutex_);
  return backends_;
}

std::unique_ptr<planner::SourceResolver> BackendReads::source_resolver(const odata::ODataEngine&) const {
  auto backends = this->backends();
  if (!backends) return nullptr;
  return std::make_unique<SharedResolver>(std::move(backends));
}

std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> BackendReads::run_read(
    const odata::ODataEngine&, const odata::LoweredRead&, const planner::PlannedQuery& planned,
    const odata::ExecContext& context) const {
  return run_fragments(planned.fragments, planned.root_fragment, context);
}

std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> BackendReads::run_owned_read(
    const odata::ODataEngine&, const odata::LoweredRead&, planner::PlannedQuery planned,
    const odata::ExecContext& context) const {
  return run_fragments(std::move(planned.fragments), planned.root_fragment, context);
}

std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> BackendReads::run_fragments(
    std::vector<ir::Fragment> fragments, std::uint32_t root, const odata::ExecContext& context) const {
  auto backends = this->backends();
  // The sets of a database the service has not reached answer 503 until it is.
  if (!backends) {
    return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{ir::SharedText("the service's databases are not reached")}));
  }
  for (const auto& fragment : fragments) {
    if (backends->find(fragment.database.view()) == nullptr) {
      return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{
          ir::SharedText(fmt::format("the database `{}` has not been reached", fragment.database.view()))}));
    }
  }
  auto graph = std::make_unique<ir::FragmentGraph>(ir::FragmentGraph{.fragments = std::move(fragments), .root = root});
  const ir::FragmentGraph& view = *graph;
  auto owned = std::make_unique<OwnedRead>(backends, std::move(graph));
  auto stream = exec::run_read_plan(view, *backends, backend_context(context));
  if (!stream) return std::unexpected(std::move(stream.error()));
  owned->start(std::move(*stream));
  return owned;
}

}  // namespace vorel::server::service_build
