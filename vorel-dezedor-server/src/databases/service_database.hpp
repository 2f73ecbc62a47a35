#pragma once
// The backend of one service on one database, through which the service's engine reaches that
// database: it forwards to the service's binding while the database is available and answers
// "the data is unavailable; try again later" while it is not, so the service's other sets keep
// being served.
#include <memory>
#include <shared_mutex>

#include <vorel/backend/backend.hpp>

#include "serving/database_state.hpp"

namespace vorel::server {

/// The message of the error a request gets on a database that is not available.
inline constexpr std::string_view data_unavailable_message = "the data is unavailable; try again later";

class ServiceDatabase final : public backend::Backend {
 public:
  explicit ServiceDatabase(std::shared_ptr<DatabaseState> database) : database_(std::move(database)) {}

  /// Installs the binding that bringing the database up made for the service, replacing the
  /// earlier one; calls in flight finish on the binding they took.
  void install(std::shared_ptr<const backend::Backend> binding);
  /// Returns the installed binding, or null before the first one.
  [[nodiscard]] std::shared_ptr<const backend::Backend> binding() const;
  [[nodiscard]] const DatabaseState& database() const noexcept { return *database_; }

  // Describing a table never fails and does not look at the status: planning goes on while the
  // database is down.
  [[nodiscard]] planner::CapabilitiesRef capabilities(const ir::SourceRef& table) const override;
  [[nodiscard]] std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef& table) const override;

  [[nodiscard]] std::expected<backend::RowStreamPtr, ir::ExecError> run(const ir::Fragment& fragment,
                                                                        std::vector<backend::BoundInput> inputs,
                                                                        const backend::ExecContext& ctx,
                                                                        backend::Transaction* transaction) const override;
  [[nodiscard]] std::expected<backend::TransactionPtr, ir::ExecError> begin(
      const backend::ExecContext& ctx, std::optional<backend::IsolationLevel> level) const override;
  void with_session(const std::function<void()>& work) const override;
  [[nodiscard]] std::expected<std::optional<std::vector<backend::DrainedResult>>, ir::ExecError> run_group_statement(
      std::span<const backend::GroupMember> members, const backend::ExecContext& ctx,
      backend::Transaction& transaction) const override;
  [[nodiscard]] backend::PlannedGroupAnswer run_planned_group_statement(std::vector<backend::GroupMember> members,
                                                                        const backend::ExecContext& ctx,
                                                                        backend::TransactionPtr transaction) const override;
  [[nodiscard]] backend::BatchOutcome run_atomic_group(const backend::AtomicGroup& group, backend::GroupRunner& runner,
                                                       const backend::ExecContext& ctx) const override;

 private:
  // The binding when the database is available and one is installed, else null.
  [[nodiscard]] std::shared_ptr<const backend::Backend> usable() const;

  std::shared_ptr<DatabaseState> database_;
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const backend::Backend> binding_;
};

/// Returns the error of a request on a database that is not available.
[[nodiscard]] ir::ExecError data_unavailable();

}  // namespace vorel::server
