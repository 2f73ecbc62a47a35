#include "databases/service_database.hpp"

#include <mutex>
#include <utility>

namespace vorel::server {
namespace {

// What is known of a table whose database has not bound the service: nothing.
const std::shared_ptr<const backend::TableFacts>& unknown_table_facts() {
  static const auto facts = std::make_shared<const backend::TableFacts>();
  return facts;
}

}  // namespace

ir::ExecError data_unavailable() {
  return ir::ExecError(ir::ExecError::ConnectionLost{ir::SharedText(std::string(data_unavailable_message))});
}

void ServiceDatabase::install(std::shared_ptr<const backend::Backend> binding) {
  std::shared_ptr<const backend::Backend> previous;
  {
    std::unique_lock lock(mutex_);
    previous = std::exchange(binding_, std::move(binding));
  }
}

std::shared_ptr<const backend::Backend> ServiceDatabase::binding() const {
  std::shared_lock lock(mutex_);
  return binding_;
}

std::shared_ptr<const backend::Backend> ServiceDatabase::usable() const {
  if (database_->current_status() != DatabaseStatus::available) return nullptr;
  return binding();
}

planner::CapabilitiesRef ServiceDatabase::capabilities(const ir::SourceRef& table) const {
  std::shared_lock lock(mutex_);
  return binding_ ? binding_->capabilities(table) : nullptr;
}

std::shared_ptr<const backend::TableFacts> ServiceDatabase::table_facts(const ir::SourceRef& table) const {
  std::shared_lock lock(mutex_);
  return binding_ ? binding_->table_facts(table) : unknown_table_facts();
}

std::expected<backend::RowStreamPtr, ir::ExecError> ServiceDatabase::run(const ir::Fragment& fragment,
                                                                         std::vector<backend::BoundInput> inputs,
                                                                         const backend::ExecContext& ctx,
                                                                         backend::Transaction* transaction) const {
  const auto binding = usable();
  if (!binding) return std::unexpected(data_unavailable());
  return binding->run(fragment, std::move(inputs), ctx, transaction);
}

std::expected<backend::TransactionPtr, ir::ExecError> ServiceDatabase::begin(const backend::ExecContext& ctx,
                                                                             std::optional<backend::IsolationLevel> level) const {
  const auto binding = usable();
  if (!binding) return std::unexpected(data_unavailable());
  return binding->begin(ctx, level);
}

void ServiceDatabase::with_session(const std::function<void()>& work) const {
  const auto binding = usable();
  if (!binding) {
    Backend::with_session(work);
    return;
  }
  binding->with_session(work);
}

std::expected<std::optional<std::vector<backend::DrainedResult>>, ir::ExecError> ServiceDatabase::run_group_statement(
    std::span<const backend::GroupMember> members, const backend::ExecContext& ctx, backend::Transaction& transaction) const {
  const auto binding = usable();
  if (!binding) return Backend::run_group_statement(members, ctx, transaction);
  return binding->run_group_statement(members, ctx, transaction);
}

backend::PlannedGroupAnswer ServiceDatabase::run_planned_group_statement(std::vector<backend::GroupMember> members,
                                                                         const backend::ExecContext& ctx,
                                                                         backend::TransactionPtr transaction) const {
  const auto binding = usable();
  if (!binding) return Backend::run_planned_group_statement(std::move(members), ctx, std::move(transaction));
  return binding->run_planned_group_statement(std::move(members), ctx, std::move(transaction));
}

backend::BatchOutcome ServiceDatabase::run_atomic_group(const backend::AtomicGroup& group, backend::GroupRunner& runner,
                                                        const backend::ExecContext& ctx) const {
  const auto binding = usable();
  if (!binding) return Backend::run_atomic_group(group, runner, ctx);
  return binding->run_atomic_group(group, runner, ctx);
}

}  // namespace vorel::server
